/*
 * Reads from the system catalogs which tables are published and what the API roles may see of
 * them. readPublishedTables collects tables, columns, policies and role attributes in separate
 * queries and joins the results by table oid. From these it builds two SQL texts per table for
 * later use: one applies a role's read policies to a row given as JSON, the other looks a row up
 * by primary key. loadPublishedTables wraps all of it in one transaction with an empty search
 * path, which the generated texts rely on.
 */
#include "realtime/table_catalog.h"

#include <array>

namespace zestrel::backend {

namespace {

// The order matters: the column query returns its privilege flags from result column 6 on and the
// policy query its role flags from 3 on, both in this order. A change here needs the same change
// in both queries.
constexpr std::array<const char*, 3> apiRoles{"anon", "authenticated", "service_role"};

QByteArray quoted(const std::string& name) {
    return PgConnection::quoteIdentifier(QByteArray::fromStdString(name));
}

std::string text(const PgResult& result, int row, int column) {
    return result.value(row, column).toStdString();
}

bool flag(const PgResult& result, int row, int column) {
    return result.value(row, column) == "t";
}

struct Policy {
    bool permissive = true;
    QByteArray qual; // empty: the policy has no read condition
    std::array<bool, apiRoles.size()> appliesTo{};
};

// A policy without a condition adds nothing, exactly as the planner treats it: no permissive
// condition means no row.
QByteArray rowCheck(const TableInfo& table, const std::vector<Policy>& policies, size_t role) {
    // Permissive conditions are alternatives, restrictive ones must all hold. Permissive a and b
    // with restrictive c give "((a) or (b)) and (c)"; the inner parentheses keep operators inside
    // a policy from binding across the joins.
    QList<QByteArray> permissive;
    QList<QByteArray> restrictive;
    for (const Policy& policy : policies) {
        if (!policy.appliesTo[role] || policy.qual.isEmpty())
            continue;
        (policy.permissive ? permissive : restrictive).append('(' + policy.qual + ')');
    }
    if (permissive.isEmpty())
        return {};
    QByteArray condition = '(' + permissive.join(" or ") + ')';
    for (const QByteArray& part : restrictive)
        condition += " and " + part;
    // The row gets the table's own name, so conditions that name the table still resolve.
    return "select exists (select 1 from pg_catalog.json_populate_record(null::" +
           quoted(table.schema) + '.' + quoted(table.table) + ", $1::json) as " +
           quoted(table.table) + " where " + condition + ')';
}

// For a key of id and org the condition reads "id" = ($1)[1]::integer and "org" = ($1)[2]::text.
// SQL arrays count from 1, hence i + 1. The values in $1 must follow the order of primaryKey(),
// which is the table's column order and not necessarily that of the index.
QByteArray visibleRowQuery(const TableInfo& table) {
    const std::vector<int> key = table.primaryKey();
    if (key.empty())
        return {};
    QByteArray condition;
    for (size_t i = 0; i < key.size(); ++i) {
        if (i > 0)
            condition += " and ";
        const ColumnInfo& column = table.columns[key[i]];
        condition += quoted(column.name) + " = ($1)[" + QByteArray::number(i + 1) +
                     "]::" + QByteArray::fromStdString(column.sqlType);
    }
    return "select exists (select 1 from " + quoted(table.schema) + '.' + quoted(table.table) +
           " where " + condition + ')';
}

} // namespace

int TableInfo::columnIndex(const std::string& name) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name)
            return int(i);
    return -1;
}

// The pointer refers into this table's own map, so it lives no longer than the table. A role that
// may select no column has no entry and yields null.
const RoleAccess* TableInfo::access(const std::string& role) const {
    const auto found = roles.find(role);
    return found == roles.end() ? nullptr : &found->second;
}

std::vector<int> TableInfo::primaryKey() const {
    std::vector<int> key;
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].primaryKey)
            key.push_back(int(i));
    return key;
}

bool isApiRole(const std::string& role) {
    for (const char* known : apiRoles)
        if (role == known)
            return true;
    return false;
}

namespace {

TableList readPublishedTables(PgConnection& db) {
    const PgResult tables =
        db.exec("select c.oid::text, n.nspname, c.relname, c.relrowsecurity, c.relreplident "
                "from pg_catalog.pg_publication_tables p "
                "join pg_catalog.pg_namespace n on n.nspname = p.schemaname "
                "join pg_catalog.pg_class c on c.relnamespace = n.oid and c.relname = p.tablename "
                "where p.pubname = 'supabase_realtime' order by n.nspname, c.relname");
    if (tables.rows() == 0)
        return {};

    std::vector<std::shared_ptr<TableInfo>> infos;
    // These maps hold plain pointers to tables owned by `infos`. They stay valid when the shared
    // pointers are moved, since the tables themselves do not move.
    std::map<QByteArray, TableInfo*> byOid;
    std::map<TableInfo*, char> replicaIdentity;
    // Builds an array literal such as {16384,16391}, so one parameter can carry all the tables to
    // the later queries.
    QByteArray oids = "{";
    for (int row = 0; row < tables.rows(); ++row) {
        auto info = std::make_shared<TableInfo>();
        info->schema = text(tables, row, 1);
        info->table = text(tables, row, 2);
        info->rowSecurity = flag(tables, row, 3);
        byOid[tables.value(row, 0)] = info.get();
        replicaIdentity[info.get()] = tables.value(row, 4).at(0);
        oids += (row > 0 ? "," : "") + tables.value(row, 0);
        infos.push_back(std::move(info));
    }
    oids += '}';

    const PgResult columns =
        db.exec("select a.attrelid::text, a.attname, t.typname, "
                "pg_catalog.format_type(a.atttypid, a.atttypmod), "
                "exists (select 1 from pg_catalog.pg_index i where i.indrelid = a.attrelid "
                "and i.indisprimary and a.attnum = any (i.indkey)), "
                "exists (select 1 from pg_catalog.pg_index i where i.indrelid = a.attrelid "
                "and i.indisreplident and a.attnum = any (i.indkey)), "
                "has_column_privilege('anon', a.attrelid, a.attnum, 'SELECT'), "
                "has_column_privilege('authenticated', a.attrelid, a.attnum, 'SELECT'), "
                "has_column_privilege('service_role', a.attrelid, a.attnum, 'SELECT') "
                "from pg_catalog.pg_attribute a join pg_catalog.pg_type t on t.oid = a.atttypid "
                "where a.attrelid = any ($1::oid[]) and a.attnum > 0 and not a.attisdropped "
                "order by a.attrelid, a.attnum",
                {oids});
    for (int row = 0; row < columns.rows(); ++row) {
        TableInfo* info = byOid.at(columns.value(row, 0));
        ColumnInfo column;
        column.name = text(columns, row, 1);
        column.typeName = text(columns, row, 2);
        column.sqlType = text(columns, row, 3);
        column.primaryKey = flag(columns, row, 4);
        // PostgreSQL's codes for the replica identity: f is the full row, i a chosen index and d
        // the primary key. With n, the old row carries no columns, which the default branch
        // covers.
        switch (replicaIdentity[info]) {
        case 'f':
            column.identity = true;
            break;
        case 'i':
            column.identity = flag(columns, row, 5);
            break;
        case 'd':
            column.identity = column.primaryKey;
            break;
        default:
            column.identity = false;
        }
        // The position in `columns`, not attnum, is what the roles store: dropped columns leave
        // gaps in attnum. The role's entry is created by its first selectable column, so a role
        // without one never gets an entry.
        const int index = int(info->columns.size());
        info->columns.push_back(column);
        for (size_t role = 0; role < apiRoles.size(); ++role)
            if (flag(columns, row, 6 + int(role)))
                info->roles[apiRoles[role]].columns.push_back(index);
    }

    std::map<TableInfo*, std::vector<Policy>> policies;
    // Only policies for SELECT (r) or for all commands (*) decide what can be read. Oid 0 in
    // polroles stands for PUBLIC; otherwise a policy counts for a role that is a member of one of
    // the listed roles. A missing condition arrives as an empty string, which rowCheck skips.
    const PgResult policyRows =
        db.exec("select p.polrelid::text, p.polpermissive, "
                "coalesce(pg_catalog.pg_get_expr(p.polqual, p.polrelid), ''), "
                "0::oid = any (p.polroles) or exists (select 1 from unnest(p.polroles) r "
                "where pg_catalog.pg_has_role('anon', r, 'MEMBER')), "
                "0::oid = any (p.polroles) or exists (select 1 from unnest(p.polroles) r "
                "where pg_catalog.pg_has_role('authenticated', r, 'MEMBER')), "
                "0::oid = any (p.polroles) or exists (select 1 from unnest(p.polroles) r "
                "where pg_catalog.pg_has_role('service_role', r, 'MEMBER')) "
                "from pg_catalog.pg_policy p "
                "where p.polrelid = any ($1::oid[]) and p.polcmd in ('r', '*') "
                "order by p.polrelid, p.polname",
                {oids});
    for (int row = 0; row < policyRows.rows(); ++row) {
        Policy policy;
        policy.permissive = flag(policyRows, row, 1);
        policy.qual = policyRows.value(row, 2);
        for (size_t role = 0; role < apiRoles.size(); ++role)
            policy.appliesTo[role] = flag(policyRows, row, 3 + int(role));
        policies[byOid.at(policyRows.value(row, 0))].push_back(std::move(policy));
    }

    // Superusers and roles with BYPASSRLS are not subject to row policies, whatever the policies
    // say.
    const PgResult bypass =
        db.exec("select rolname, rolsuper or rolbypassrls from pg_catalog.pg_roles "
                "where rolname in ('anon', 'authenticated', 'service_role')");
    std::map<std::string, bool> bypasses;
    for (int row = 0; row < bypass.rows(); ++row)
        bypasses[text(bypass, row, 0)] = flag(bypass, row, 1);

    TableList result;
    for (auto& info : infos) {
        for (size_t role = 0; role < apiRoles.size(); ++role) {
            const auto found = info->roles.find(apiRoles[role]);
            if (found == info->roles.end())
                continue;
            // Both fields are filled whether or not the table has row security on. An empty
            // rowCheck alone therefore does not mean that rows are hidden: rowSecurity and
            // bypassesRowSecurity have to be looked at first.
            found->second.bypassesRowSecurity = bypasses[apiRoles[role]];
            found->second.rowCheck = rowCheck(*info, policies[info.get()], role);
        }
        info->visibleRowQuery = visibleRowQuery(*info);
        result.push_back(std::move(info));
    }
    return result;
}

} // namespace

TableList loadPublishedTables(PgConnection& db) {
    // The last argument of set_config makes the setting local to the transaction, so it ends with
    // it and does not leak into later work on this connection. Outside a transaction it would be
    // gone before the catalog queries run.
    return inTransaction(db, [&] {
        // With an empty search path the catalog spells out every schema, so policy conditions
        // and type names mean the same wherever they run later.
        db.exec("select set_config('search_path', '', true)");
        return readPublishedTables(db);
    });
}

} // namespace zestrel::backend
