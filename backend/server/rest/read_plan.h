#pragma once

#include "core/api_types.h"
#include "rest/query_syntax.h"
#include "rest/rest_error.h"
#include "rest/schema_cache.h"
#include "rest/sql_params.h"

#include <optional>

namespace zestrel::backend {

// What one level of a read returns: the rows of a table (or of a function's result), the
// chosen columns and embedded relations, and its own filters, order and paging.
struct ReadNode {
    QString relation;        // name in messages; a table name when relationships apply
    QList<DbColumn> columns; // what `*` expands to and names are checked against
    bool hasRelationships = false;
    QList<SelectField> select;
    QList<Filter> filters;
    QList<OrderTerm> order;
    std::optional<qint64> limit;
    std::optional<qint64> offset;

    // Set on embedded levels.
    QString key;
    DbRelationship relationship;
    bool inner = false;
    QList<ReadNode> embeds; // one per embedded field of `select`, in order
};

// Builds the node tree of a request and checks every name in it against the schema.
class ReadPlanner {
public:
    // Query parameters that are not filters.
    static bool isReserved(const QString& key);

    explicit ReadPlanner(const DbSchema& schema);

    // `relation` is a table name when `columns` are its columns (embedding is then possible).
    ReadNode plan(const QString& relation, const QList<DbColumn>& columns, bool hasRelationships,
                  const QString& select) const;
    // Distributes filters, `order`, `limit`, `offset` (also dotted ones for embedded levels)
    // of the query string over the tree. Keys in `skip` are left alone (function arguments).
    void applyQuery(ReadNode& root, const ApiRequest& request, const QStringList& skip = {}) const;

    // 400 42703 for a column the relation does not have, with a close name as hint.
    static RestError unknownColumn(const QString& relation, const QString& column,
                                   const QList<DbColumn>& columns);

private:
    void resolve(ReadNode& node) const;
    const DbColumn& requireColumn(const ReadNode& node, const QString& name) const;

    const DbSchema& schema_;
};

// Writes the SQL of a read. Aliases t0, t1… and _l1… are ours; every name from the request is
// a checked, quoted identifier and every value a placeholder.
class ReadSqlWriter {
public:
    explicit ReadSqlWriter(SqlParams& params);

    // SELECT <fields> FROM <from> t<n> <embeds> WHERE <filters> ORDER BY … LIMIT …
    // `from` is SQL of our own (a quoted table, a CTE name, a function call).
    QByteArray select(const ReadNode& node, const QByteArray& from, bool withFilters = true,
                      bool withPaging = true);
    // Filter conditions of `node` on the rows named `alias`.
    QByteArrayList conditions(const ReadNode& node, const QByteArray& alias);

private:
    QByteArray select(const ReadNode& node, const QByteArray& from, const QByteArray& alias,
                      QByteArrayList where, bool withFilters, bool withPaging);
    QByteArray embed(const ReadNode& child, const QByteArray& parentAlias);
    QByteArray condition(const Filter& filter, const QByteArray& alias);

    SqlParams& params_;
    int nextAlias_ = 0;
};

} // namespace zestrel::backend
