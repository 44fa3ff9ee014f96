#pragma once

#include "data/models/json.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <QByteArray>
#include <simdjson.h>
#include <string_view>

namespace zestrel {

// One value of a backend answer as the reading rules see it: either a node of a JSON tree
// (bodies the client library parsed) or a value read in place from the answer's text (large
// result sets, see JsonDocument). A small handle: the tree or document must outlive it.
class RowValue {
public:
    RowValue(const Json& value) // NOLINT: every tree node is a row value
        : json_(&value) {}
    explicit RowValue(simdjson::dom::element value)
        : element_(value) {}

    bool isNull() const;
    bool isBoolean() const;
    bool isString() const;
    bool isArray() const;
    bool isObject() const;
    // Integers without fraction or exponent, signed or not.
    bool isInteger() const;
    // An integer above the signed 64-bit range.
    bool isUnsignedOnly() const;
    bool isFloat() const;
    // The type as the messages name it: "null", "boolean", "number", "string", "array", "object".
    std::string_view typeName() const;

    std::string_view string() const;
    bool boolean() const;
    // Within the signed 64-bit range (see isUnsignedOnly).
    std::int64_t integer() const;

    // Arrays.
    std::size_t size() const;
    template <typename Visit> void forEachElement(Visit&& visit) const {
        if (json_) {
            for (const Json& element : *json_)
                visit(RowValue(element));
        } else {
            for (simdjson::dom::element element : simdjson::dom::array(element_))
                visit(RowValue(element));
        }
    }

    // Objects: the value at `key`, null included; nothing when the key is missing.
    std::optional<RowValue> member(std::string_view key) const;

private:
    friend class FieldCursor;

    const Json* json_ = nullptr;
    simdjson::dom::element element_;
};

// Looks up the keys of one object. Records ask for keys in the backend's column order, so
// each search starts after the previous hit and usually ends at its first comparison.
class FieldCursor {
public:
    explicit FieldCursor(const RowValue& object);

    // As RowValue::member.
    std::optional<RowValue> find(std::string_view key);

private:
    RowValue object_;
    std::size_t nextIndex_ = 0;                 // trees
    simdjson::dom::object::iterator nextField_; // documents
};

// A backend answer's text parsed in place, without building a tree: the fast path for large
// result sets. The parser and its buffers are kept per thread and reused, so reading the next
// list of the same size allocates nothing; a document is valid until the next one is made on
// the same thread.
class JsonDocument {
public:
    // Throws FormatError when `text` is not JSON.
    explicit JsonDocument(const QByteArray& text);

    RowValue root() const { return RowValue(root_); }

private:
    simdjson::dom::element root_;
};

} // namespace zestrel
