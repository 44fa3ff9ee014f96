#pragma once

#include "data/models/format_error.h"
#include "data/models/json.h"

#include <nlohmann/json.hpp>
#include <QList>
#include <string>
#include <type_traits>

namespace zestrel {

namespace detail {

template <typename Record, typename Rows> QList<Record> readRecords(Rows& rows) {
    if (!rows.is_array())
        throw FormatError(std::string("expected a JSON array of rows, got a value of type ") +
                          rows.type_name());
    QList<Record> records;
    records.reserve(qsizetype(rows.size()));
    for (auto& row : rows) {
        try {
            records.append(Record::fromJson(row));
        } catch (const FormatError& error) {
            throw FormatError("row " + std::to_string(records.size()) + ": " + error.what());
        }
        // A row given up at once leaves its memory to the next records, so reading a large
        // result set neither doubles the peak nor makes the allocator trim and re-fault the heap.
        if constexpr (!std::is_const_v<Rows>)
            row = nullptr;
    }
    return records;
}

} // namespace detail

// Reads a result set with Record::fromJson. The first bad row fails the whole read, so no
// caller ever sees a partial list.
template <typename Record> QList<Record> fromJsonList(const Json& rows) {
    return detail::readRecords<Record>(rows);
}

// The same for a result set nobody needs afterwards: each row is released once read.
template <typename Record> QList<Record> fromJsonList(Json&& rows) {
    return detail::readRecords<Record>(rows);
}

} // namespace zestrel
