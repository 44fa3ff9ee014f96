#pragma once

#include "data/models/row_value.h"

#include <optional>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <string_view>

namespace zestrel {

// Reads the fields of one backend row by the shared reading rules and raises FormatError,
// naming the record and key, for anything that breaks them. Keys it is not asked for are ignored.
class RowReader {
public:
    // `record` names the row in error messages; it must outlive the reader.
    RowReader(const RowValue& row, std::string_view record);

    QString string(std::string_view key) const;
    std::optional<QString> optionalString(std::string_view key) const;
    qint64 integer(std::string_view key, qint64 fallback) const;
    std::optional<qint64> optionalInteger(std::string_view key) const;
    // Missing or null reads as false.
    bool flag(std::string_view key) const;
    QDateTime instant(std::string_view key) const;
    // Missing or null reads as an empty list; every element must be a string.
    QStringList stringList(std::string_view key) const;
    // The array at `key`, or nothing when it is missing or null.
    std::optional<RowValue> optionalArray(std::string_view key) const;
    // The object at `key`, or nothing when it is missing or null.
    std::optional<RowValue> optionalObject(std::string_view key) const;

    [[noreturn]] void fail(std::string_view key, std::string_view problem) const;

private:
    // Nothing when the key is missing or holds null.
    std::optional<RowValue> find(std::string_view key) const;
    RowValue require(std::string_view key) const;

    RowValue row_;
    std::string_view record_;
    mutable FieldCursor fields_;
};

} // namespace zestrel
