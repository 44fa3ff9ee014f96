#include "data/models/row_reader.h"

#include "data/models/format_error.h"
#include "data/models/iso_instant.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace zestrel {

namespace {

QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string describe(const Json& value) {
    if (value.is_number_float())
        return "a number with fraction or exponent";
    return std::string("a value of type ") + value.type_name();
}

} // namespace

RowReader::RowReader(const Json& row, std::string_view record)
    : row_(row)
    , record_(record) {
    if (!row.is_object())
        throw FormatError(std::string(record) + ": expected a JSON object, got " + describe(row));
}

void RowReader::fail(std::string_view key, std::string_view problem) const {
    std::string message;
    message.reserve(record_.size() + key.size() + problem.size() + 10);
    message.append(record_).append(": key \"").append(key).append("\" ").append(problem);
    throw FormatError(message);
}

const Json* RowReader::find(std::string_view key) const {
    // Records ask for keys in the backend's column order, so the search starts after the
    // previous hit and usually ends at its first comparison.
    const Json::object_t& fields = row_.get_ref<const Json::object_t&>();
    const std::size_t count = fields.size();
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t index = (next_ + step) % count;
        const auto& [name, value] = *(fields.begin() + std::ptrdiff_t(index));
        if (name == key) {
            next_ = index + 1;
            return value.is_null() ? nullptr : &value;
        }
    }
    return nullptr;
}

const Json& RowReader::require(std::string_view key) const {
    const Json* value = find(key);
    if (!value)
        fail(key, row_.contains(key) ? "is null" : "is missing");
    return *value;
}

QString RowReader::string(std::string_view key) const {
    const Json& value = require(key);
    if (!value.is_string())
        fail(key, "must be a string, got " + describe(value));
    return toQString(value.get_ref<const std::string&>());
}

std::optional<QString> RowReader::optionalString(std::string_view key) const {
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail(key, "must be a string or null, got " + describe(*value));
    return toQString(value->get_ref<const std::string&>());
}

qint64 RowReader::integer(std::string_view key, qint64 fallback) const {
    return optionalInteger(key).value_or(fallback);
}

std::optional<qint64> RowReader::optionalInteger(std::string_view key) const {
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            fail(key, "is out of the 64-bit integer range");
        return qint64(number);
    }
    if (!value->is_number_integer())
        fail(key, "must be an integer, got " + describe(*value));
    return value->get<qint64>();
}

bool RowReader::flag(std::string_view key) const {
    const Json* value = find(key);
    if (!value)
        return false;
    if (!value->is_boolean())
        fail(key, "must be a boolean or null, got " + describe(*value));
    return value->get<bool>();
}

QDateTime RowReader::instant(std::string_view key) const {
    const Json& value = require(key);
    if (!value.is_string())
        fail(key, "must be an ISO 8601 date-time string, got " + describe(value));
    const auto& text = value.get_ref<const std::string&>();
    auto parsed = parseIsoInstant(text);
    if (!parsed)
        fail(key, "is not an ISO 8601 date-time: \"" + text.substr(0, 64) + '"');
    return *std::move(parsed);
}

QStringList RowReader::stringList(std::string_view key) const {
    QStringList list;
    const Json* array = optionalArray(key);
    if (!array)
        return list;
    list.reserve(qsizetype(array->size()));
    for (const Json& element : *array) {
        if (!element.is_string())
            fail(key, "element " + std::to_string(list.size()) + " must be a string, got " +
                          describe(element));
        list.append(toQString(element.get_ref<const std::string&>()));
    }
    return list;
}

const Json* RowReader::optionalArray(std::string_view key) const {
    const Json* value = find(key);
    if (value && !value->is_array())
        fail(key, "must be an array or null, got " + describe(*value));
    return value;
}

const Json* RowReader::optionalObject(std::string_view key) const {
    const Json* value = find(key);
    if (value && !value->is_object())
        fail(key, "must be an object or null, got " + describe(*value));
    return value;
}

} // namespace zestrel
