/*
 * Gives the reading rules one view of two JSON libraries: a set json_ pointer selects the nlohmann
 * tree node, a null one the simdjson element. The extractors assume that the matching type test
 * has passed, and on the simdjson side they skip error checks altogether. FieldCursor finds object
 * members while remembering where the last hit was, and JsonDocument fills the parser from which
 * the simdjson elements are read.
 */
#include "data/models/row_value.h"

#include "data/models/format_error.h"

#include <cstring>
#include <string>
#include <vector>

namespace zestrel {

namespace {

using Type = simdjson::dom::element_type;

} // namespace

bool RowValue::isNull() const {
    return json_ ? json_->is_null() : element_.type() == Type::NULL_VALUE;
}
bool RowValue::isBoolean() const {
    return json_ ? json_->is_boolean() : element_.type() == Type::BOOL;
}
bool RowValue::isString() const {
    return json_ ? json_->is_string() : element_.type() == Type::STRING;
}
bool RowValue::isArray() const {
    return json_ ? json_->is_array() : element_.type() == Type::ARRAY;
}
bool RowValue::isObject() const {
    return json_ ? json_->is_object() : element_.type() == Type::OBJECT;
}
// Also true for values above the signed range, so callers must rule out isUnsignedOnly before they
// call integer().
bool RowValue::isInteger() const {
    if (json_)
        return json_->is_number_integer();
    return element_.type() == Type::INT64 || element_.type() == Type::UINT64;
}
bool RowValue::isUnsignedOnly() const {
    // nlohmann stores any non-negative number it parses as unsigned, even a 4, so the kind alone
    // proves nothing and the value has to be compared as well.
    if (json_)
        return json_->is_number_unsigned() &&
               json_->get<std::uint64_t>() > std::uint64_t(INT64_MAX);
    return element_.type() == Type::UINT64 && element_.get_uint64().value_unsafe() > INT64_MAX;
}
bool RowValue::isFloat() const {
    return json_ ? json_->is_number_float() : element_.type() == Type::DOUBLE;
}

std::string_view RowValue::typeName() const {
    if (json_)
        return json_->type_name();
    switch (element_.type()) {
    case Type::ARRAY:
        return "array";
    case Type::OBJECT:
        return "object";
    case Type::INT64:
    case Type::UINT64:
    case Type::DOUBLE:
        return "number";
    case Type::STRING:
        return "string";
    case Type::BOOL:
        return "boolean";
    case Type::NULL_VALUE:
        return "null";
    }
    return "null";
}

// The view points into the tree or the parser's buffers and copies nothing, so it must not be used
// after they are gone or reused.
std::string_view RowValue::string() const {
    return json_ ? std::string_view(json_->get_ref<const std::string&>())
                 : element_.get_string().value_unsafe();
}
bool RowValue::boolean() const {
    return json_ ? json_->get<bool>() : element_.get_bool().value_unsafe();
}
std::int64_t RowValue::integer() const {
    if (json_)
        return json_->get<std::int64_t>();
    return element_.type() == Type::UINT64 ? std::int64_t(element_.get_uint64().value_unsafe())
                                           : element_.get_int64().value_unsafe();
}

std::size_t RowValue::size() const {
    return json_ ? json_->size() : simdjson::dom::array(element_).size();
}

std::optional<RowValue> RowValue::member(std::string_view key) const {
    return FieldCursor(*this).find(key);
}

FieldCursor::FieldCursor(const RowValue& object)
    : object_(object) {
    // Only documents need a start iterator; trees count from index 0. The value must already be
    // known to be an object, since the conversion would otherwise fail.
    if (!object_.json_)
        nextField_ = simdjson::dom::object(object_.element_).begin();
}

std::optional<RowValue> FieldCursor::find(std::string_view key) {
    if (const Json* json = object_.json_) {
        const Json::object_t& fields = json->get_ref<const Json::object_t&>();
        const std::size_t count = fields.size();
        for (std::size_t step = 0; step < count; ++step) {
            // Visits every field once, starting behind the last hit and wrapping around. With five
            // fields and nextIndex_ at 2 the order is 2, 3, 4, 0, 1; after a hit on the last field
            // nextIndex_ is 5, which wraps to 0. In an empty object the loop body never runs, so
            // there is no division by zero.
            const std::size_t index = (nextIndex_ + step) % count;
            const auto& [name, value] = *(fields.begin() + std::ptrdiff_t(index));
            if (name == key) {
                nextIndex_ = index + 1;
                return RowValue(value);
            }
        }
        // A miss leaves the position alone, so an absent column does not slow down the lookup of
        // the next one.
        return std::nullopt;
    }
    const simdjson::dom::object fields(object_.element_);
    const auto search = [&](simdjson::dom::object::iterator from,
                            simdjson::dom::object::iterator to) -> std::optional<RowValue> {
        for (auto field = from; field != to; ++field) {
            if (field.key() == key) {
                nextField_ = field;
                ++nextField_;
                return RowValue(field.value());
            }
        }
        return std::nullopt;
    };
    // Copied because a hit moves nextField_. The first search runs from here to the end, the
    // second covers the fields before it, so no field is compared twice.
    const auto start = nextField_;
    if (auto found = search(start, fields.end()))
        return found;
    return search(fields.begin(), start);
}

JsonDocument::JsonDocument(const QByteArray& text) {
    thread_local simdjson::dom::parser parser;
    // The parser reads a few bytes past the end; an answer without that room is copied into
    // a buffer kept for the next one.
    thread_local std::vector<char> padded;
    const char* data = text.constData();
    const std::size_t length = std::size_t(text.size());
    // The test is on capacity, not size: spare room behind the text is enough for the parser to
    // work on it directly.
    if (std::size_t(text.capacity()) < length + simdjson::SIMDJSON_PADDING) {
        // Only ever grows, so shorter answers reuse the buffer without allocating.
        if (padded.size() < length + simdjson::SIMDJSON_PADDING)
            padded.resize(length + simdjson::SIMDJSON_PADDING);
        std::memcpy(padded.data(), data, length);
        data = padded.data();
    }
    // The false tells simdjson that the padding is already there, so it makes no copy of its own;
    // that holds only because of the check above.
    const auto parsed = parser.parse(data, length, false);
    if (parsed.error())
        throw FormatError(std::string("the answer is not JSON: ") +
                          simdjson::error_message(parsed.error()));
    root_ = parsed.value_unsafe();
}

} // namespace zestrel
