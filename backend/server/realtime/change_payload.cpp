/*
 * Builds the JSON a subscriber receives for one change. Everything goes through pick(), which
 * walks the columns the role may read and keeps those a predicate accepts, so neither record can
 * hold a column outside the grant. The choice of predicate decides how much of the old row is
 * shown.
 */
#include "realtime/change_payload.h"

namespace zestrel::backend {

namespace {

// A row that is not an object gives {}, and a column absent from the captured row is left out
// instead of sent as null.
Json pick(const Json& row, const TableInfo& table, const std::vector<int>& columns,
          bool (*wanted)(const ColumnInfo&)) {
    Json picked = Json::object();
    if (!row.is_object())
        return picked;
    for (int index : columns) {
        const ColumnInfo& column = table.columns[index];
        if (!wanted(column))
            continue;
        const auto value = row.find(column.name);
        if (value != row.end())
            picked[column.name] = *value;
    }
    return picked;
}

bool everyColumn(const ColumnInfo&) {
    return true;
}
// Take a table with identity columns id and name and a primary key of id. This predicate keeps
// both in old_record, while keyColumn keeps id alone.
bool identityColumn(const ColumnInfo& column) {
    return column.identity;
}
bool keyColumn(const ColumnInfo& column) {
    return column.primaryKey;
}

} // namespace

Json changeData(const CapturedChange& change, const TableInfo& table, const RoleAccess& access,
                bool oldRowVisible) {
    Json columns = Json::array();
    for (int index : access.columns)
        columns.push_back(
            {{"name", table.columns[index].name}, {"type", table.columns[index].typeName}});
    Json data = Json::object();
    data["schema"] = change.schema;
    data["table"] = change.table;
    data["commit_timestamp"] = change.commitTimestamp;
    data["type"] = std::string(changeKindName(change.kind));
    data["columns"] = std::move(columns);
    if (change.kind != ChangeKind::Delete)
        data["record"] = pick(change.newRow, table, access.columns, everyColumn);
    // A row that moved in from where the reader cannot look shows only its key from before,
    // as the hosted service does.
    if (change.kind == ChangeKind::Update)
        data["old_record"] = pick(change.oldRow, table, access.columns,
                                  table.rowSecurity && !oldRowVisible ? keyColumn : identityColumn);
    // Row security alone decides here; oldRowVisible has no effect on deletes.
    if (change.kind == ChangeKind::Delete)
        data["old_record"] = pick(change.oldRow, table, access.columns,
                                  table.rowSecurity ? keyColumn : identityColumn);
    data["errors"] = nullptr;
    return data;
}

} // namespace zestrel::backend
