#pragma once

#include "realtime/phoenix_message.h"

#include <optional>
#include <QtGlobal>
#include <string>
#include <string_view>

namespace zestrel::backend {

enum class ChangeKind { Insert, Update, Delete };

// "INSERT", "UPDATE", "DELETE".
std::string_view changeKindName(ChangeKind kind);
// The same names, in any case; nothing for other text.
std::optional<ChangeKind> changeKindFromName(std::string_view name);

// One committed row change of a published table, as the capture recorded it: whole rows,
// rendered by PostgreSQL's to_json in column order.
struct CapturedChange {
    qint64 id = 0;
    std::string schema;
    std::string table;
    ChangeKind kind = ChangeKind::Insert;
    std::string commitTimestamp; // "YYYY-MM-DDTHH:MM:SS.mmmZ"
    Json newRow;                 // object; null for deletes
    Json oldRow;                 // object; null for inserts
};

} // namespace zestrel::backend
