/*
 * Applies the shared reading rules to one object row and converts its values to Qt types. Each
 * typed getter goes through find, which treats null like a missing key, or through require, which
 * rejects both; it then checks the type before it extracts the value, because RowValue's
 * extractors do not check it themselves. Every violation ends in fail or in the constructor's
 * check, both of which throw FormatError.
 */
#include "data/models/row_reader.h"

#include "data/models/format_error.h"
#include "data/models/iso_instant.h"

#include <string>

namespace zestrel {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string describe(const RowValue& value) {
    // typeName says "number" for integers and floats alike, so without this case a rejected 2.5
    // would read "must be an integer, got a value of type number".
    if (value.isFloat())
        return "a number with fraction or exponent";
    return "a value of type " + std::string(value.typeName());
}

// An object row, checked before the cursor looks into it.
const RowValue& objectRow(const RowValue& row, std::string_view record) {
    if (!row.isObject())
        throw FormatError(std::string(record) + ": expected a JSON object, got " + describe(row));
    return row;
}

} // namespace

RowReader::RowReader(const RowValue& row, std::string_view record)
    : row_(row)
    , record_(record)
    , fields_(objectRow(row, record)) {}

// Puts record, key and problem into one message, for example: Recipe: key "title" is missing. The
// callers rely on this never returning, since they use the checked value right after it.
void RowReader::fail(std::string_view key, std::string_view problem) const {
    std::string message;
    message.reserve(record_.size() + key.size() + problem.size() + 10);
    message.append(record_).append(": key \"").append(key).append("\" ").append(problem);
    throw FormatError(message);
}

std::optional<RowValue> RowReader::find(std::string_view key) const {
    auto value = fields_.find(key);
    if (value && value->isNull())
        return std::nullopt;
    return value;
}

RowValue RowReader::require(std::string_view key) const {
    const auto value = find(key);
    // find gives nothing for null and for a missing key alike, so the row is asked again, on the
    // error path only, to tell the two apart.
    if (!value)
        fail(key, row_.member(key) ? "is null" : "is missing");
    return *value;
}

QString RowReader::string(std::string_view key) const {
    const RowValue value = require(key);
    if (!value.isString())
        fail(key, "must be a string, got " + describe(value));
    return toQString(value.string());
}

std::optional<QString> RowReader::optionalString(std::string_view key) const {
    const auto value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        fail(key, "must be a string or null, got " + describe(*value));
    return toQString(value->string());
}

// The fallback covers a missing or null key only; a value of the wrong type still throws.
qint64 RowReader::integer(std::string_view key, qint64 fallback) const {
    return optionalInteger(key).value_or(fallback);
}

std::optional<qint64> RowReader::optionalInteger(std::string_view key) const {
    const auto value = find(key);
    if (!value)
        return std::nullopt;
    // Must come before the isInteger check, which such values pass: 9223372036854775808 is an
    // integer but one above the signed maximum, and integer() could not return it.
    if (value->isUnsignedOnly())
        fail(key, "is out of the 64-bit integer range");
    if (!value->isInteger())
        fail(key, "must be an integer, got " + describe(*value));
    return value->integer();
}

bool RowReader::flag(std::string_view key) const {
    const auto value = find(key);
    if (!value)
        return false;
    if (!value->isBoolean())
        fail(key, "must be a boolean or null, got " + describe(*value));
    return value->boolean();
}

QDateTime RowReader::instant(std::string_view key) const {
    const RowValue value = require(key);
    if (!value.isString())
        fail(key, "must be an ISO 8601 date-time string, got " + describe(value));
    const std::string_view text = value.string();
    auto parsed = parseIsoInstant(text);
    // Quotes at most the first 64 bytes, so a huge value cannot flood the message.
    if (!parsed)
        fail(key, "is not an ISO 8601 date-time: \"" + std::string(text.substr(0, 64)) + '"');
    return *std::move(parsed);
}

QStringList RowReader::stringList(std::string_view key) const {
    QStringList list;
    const auto array = optionalArray(key);
    if (!array)
        return list;
    list.reserve(qsizetype(array->size()));
    array->forEachElement([&](const RowValue& element) {
        // The list holds exactly the elements accepted so far, so its size is the index of the
        // current one.
        if (!element.isString())
            fail(key, "element " + std::to_string(list.size()) + " must be a string, got " +
                          describe(element));
        list.append(toQString(element.string()));
    });
    return list;
}

// Only a wrong type throws here; the elements are left for the caller to check.
std::optional<RowValue> RowReader::optionalArray(std::string_view key) const {
    auto value = find(key);
    if (value && !value->isArray())
        fail(key, "must be an array or null, got " + describe(*value));
    return value;
}

std::optional<RowValue> RowReader::optionalObject(std::string_view key) const {
    auto value = find(key);
    if (value && !value->isObject())
        fail(key, "must be an object or null, got " + describe(*value));
    return value;
}

} // namespace zestrel
