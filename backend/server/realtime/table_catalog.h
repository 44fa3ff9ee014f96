#pragma once

#include "db/pg_connection.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zestrel::backend {

struct ColumnInfo {
    std::string name;
    std::string typeName; // pg_type's name, as change events report it: "int4", "_text"
    std::string sqlType;  // for casts: "integer", "text[]"
    bool primaryKey = false;
    bool identity = false; // part of the replica identity, so old rows carry it
};

// What one API role may see of a table.
struct RoleAccess {
    std::vector<int> columns; // selectable columns, in column order
    bool bypassesRowSecurity = false;
    // SQL over $1 (a whole row as JSON, as captured) that yields whether the role's read
    // policies admit that row; empty when no policy admits anything.
    QByteArray rowCheck;
};

// A table of the supabase_realtime publication, as the capture and the delivery need it.
struct TableInfo {
    std::string schema;
    std::string table;
    bool rowSecurity = false;
    std::vector<ColumnInfo> columns;
    std::map<std::string, RoleAccess> roles; // anon, authenticated, service_role
    // SQL that yields whether the row whose primary key is $1 (text[], in key order) is
    // visible; empty without a primary key.
    QByteArray visibleRowQuery;

    int columnIndex(const std::string& name) const; // -1 when absent
    const RoleAccess* access(const std::string& role) const;
    std::vector<int> primaryKey() const;
};

using TableList = std::vector<std::shared_ptr<const TableInfo>>;

// The roles a channel may act as, as on the REST side.
bool isApiRole(const std::string& role);

// Reads the published tables with their columns, grants and read policies.
TableList loadPublishedTables(PgConnection& db);

} // namespace zestrel::backend
