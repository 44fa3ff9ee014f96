#pragma once

#include "data/models/format_error.h"
#include "data/models/json.h"
#include "data/models/row_value.h"

#include <nlohmann/json.hpp>
#include <QByteArray>
#include <QList>
#include <string>
#include <type_traits>

namespace zestrel {

namespace detail {

inline void requireRowArray(const RowValue& rows) {
    if (!rows.isArray())
        throw FormatError("expected a JSON array of rows, got a value of type " +
                          std::string(rows.typeName()));
}

template <typename Record> void appendRecord(QList<Record>& records, const RowValue& row) {
    try {
        records.append(Record::fromJson(row));
    } catch (const FormatError& error) {
        throw FormatError("row " + std::to_string(records.size()) + ": " + error.what());
    }
}

template <typename Record, typename Rows> QList<Record> readRecords(Rows& rows) {
    requireRowArray(rows);
    QList<Record> records;
    records.reserve(qsizetype(rows.size()));
    for (auto& row : rows) {
        appendRecord(records, row);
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

// The same, read straight from the answer's text without building a tree first: the path for
// large lists. Text that is not JSON fails as a FormatError too.
template <typename Record> QList<Record> fromJsonText(const QByteArray& text) {
    const RowValue rows = JsonDocument(text).root();
    detail::requireRowArray(rows);
    QList<Record> records;
    records.reserve(qsizetype(rows.size()));
    rows.forEachElement([&](const RowValue& row) { detail::appendRecord(records, row); });
    return records;
}

} // namespace zestrel
