/*
 * Turns a REST read request into a single SQL SELECT in two stages. The planner builds a tree with
 * one node per table level, checking names against the schema, and then spreads the query string's
 * filters, order and paging over it; applyQuery() finds its way through the embeds that plan() has
 * resolved, so plan() has to come first. The writer then walks the finished tree recursively,
 * turning embedded levels into lateral joins that yield JSON. Its alias counter and parameter list
 * are shared by all levels, which keeps aliases distinct and placeholders in one sequence across
 * nested subqueries.
 */
#include "rest/read_plan.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zestrel::backend {

namespace {

const QStringList reservedKeys = {QStringLiteral("select"),      QStringLiteral("order"),
                                  QStringLiteral("limit"),       QStringLiteral("offset"),
                                  QStringLiteral("on_conflict"), QStringLiteral("columns")};

QStringList columnNames(const QList<DbColumn>& columns) {
    QStringList names;
    for (const auto& c : columns)
        names.append(c.name);
    return names;
}

// The order of tests matters: a to-many link is settled first. Among the rest, the side holding
// the foreign key may have many rows pointing at one target, while a to-one link whose key sits on
// the other side is one-to-one.
QString cardinality(const DbRelationship& r) {
    if (r.toMany)
        return QStringLiteral("one-to-many");
    return r.holdsKey ? QStringLiteral("many-to-one") : QStringLiteral("one-to-one");
}

// Yields text such as `posts_author_fkey using posts(author_id) and users(id)`. Passing all
// strings to one arg() call fills the places in a single pass, so a `%1` inside a name is not
// substituted again.
QString describe(const DbRelationship& r, const QString& from) {
    return QStringLiteral("%1 using %2(%3) and %4(%5)")
        .arg(r.constraint, from, r.localColumns.join(QStringLiteral(", ")), r.target,
             r.targetColumns.join(QStringLiteral(", ")));
}

// An empty hint accepts any relationship. A column hint is compared with the whole column list, so
// `author_id` matches a key on (author_id) but not one on (author_id, org_id); a composite key has
// to be chosen by its constraint name.
bool matchesHint(const DbRelationship& r, const QString& hint) {
    return hint.isEmpty() || r.constraint == hint || r.localColumns == QStringList{hint} ||
           r.targetColumns == QStringList{hint};
}

QByteArray filterOperator(FilterOp op) {
    switch (op) {
    case FilterOp::Eq:
        return "=";
    case FilterOp::Neq:
        return "<>";
    case FilterOp::Gt:
        return ">";
    case FilterOp::Gte:
        return ">=";
    case FilterOp::Lt:
        return "<";
    case FilterOp::Lte:
        return "<=";
    case FilterOp::Like:
        return "LIKE";
    case FilterOp::Ilike:
        return "ILIKE";
    case FilterOp::Match:
        return "~";
    case FilterOp::Imatch:
        return "~*";
    case FilterOp::Cs:
        return "@>";
    case FilterOp::Cd:
        return "<@";
    case FilterOp::Ov:
        return "&&";
    // These two have their own syntax, and condition() handles them before it asks for an
    // operator. Without a default label, compilers can warn when a new FilterOp has no case here.
    case FilterOp::Is:
    case FilterOp::In:
        break;
    }
    return {};
}

} // namespace

bool ReadPlanner::isReserved(const QString& key) {
    return reservedKeys.contains(key);
}

ReadPlanner::ReadPlanner(const DbSchema& schema)
    : schema_(schema) {}

// Uses PostgreSQL's own undefined-column code, so a name rejected before any SQL runs is reported
// under the same code as one the database rejects. The hint stays null when no column name is
// close enough.
RestError ReadPlanner::unknownColumn(const QString& relation, const QString& column,
                                     const QList<DbColumn>& columns) {
    const QString close = DbSchema::closest(column, columnNames(columns));
    return RestError(
        400, "42703",
        QStringLiteral("column %1.%2 does not exist").arg(relation, query_syntax::echoed(column)),
        QJsonValue::Null,
        close.isEmpty()
            ? QJsonValue(QJsonValue::Null)
            : QJsonValue(QStringLiteral("Perhaps you meant to reference the column \"%1.%2\".")
                             .arg(relation, close)));
}

// The returned reference points into node.columns and lasts only as long as that list is
// unchanged. Callers that just want the check ignore it and rely on the throw.
const DbColumn& ReadPlanner::requireColumn(const ReadNode& node, const QString& name) const {
    for (const auto& c : node.columns)
        if (c.name == name)
            return c;
    throw unknownColumn(node.relation, name, node.columns);
}

ReadNode ReadPlanner::plan(const QString& relation, const QList<DbColumn>& columns,
                           bool hasRelationships, const QString& select) const {
    ReadNode root;
    root.relation = relation;
    root.columns = columns;
    root.hasRelationships = hasRelationships;
    // No `select` means all columns, as if `*` had been given. This default is for the root alone:
    // an embed with an empty list stays empty and returns no columns.
    if (select.isEmpty()) {
        SelectField star;
        star.kind = SelectField::Kind::Star;
        root.select = {star};
    } else {
        root.select = query_syntax::parseSelect(select);
    }
    resolve(root);
    return root;
}

// Checks one level's columns and appends a child to node.embeds for each embedded field, in select
// order. The writer pairs the two lists by position, so neither may be reordered or filtered
// afterwards.
void ReadPlanner::resolve(ReadNode& node) const {
    for (const auto& field : node.select) {
        if (field.kind == SelectField::Kind::Column)
            requireColumn(node, field.name);
        if (field.kind != SelectField::Kind::Embed)
            continue;

        QList<DbRelationship> candidates;
        // Without relationships, as for a source that is not a table, the candidate list stays
        // empty and an embed ends in the error below.
        if (node.hasRelationships)
            for (const auto& r : schema_.relationships(node.relation, field.name))
                if (matchesHint(r, field.hint))
                    candidates.append(r);
        if (candidates.isEmpty()) {
            // If the closest table name is the requested one, the table exists and just has no
            // matching relationship; suggesting it again would not help, so the hint is then null.
            const QString close = DbSchema::closest(field.name, schema_.tables.keys());
            throw RestError(
                400, "PGRST200",
                QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema "
                               "cache")
                    .arg(node.relation, field.name),
                QStringLiteral("Searched for a foreign key relationship between '%1' and '%2'%3 "
                               "in the schema 'public', but no matches were found.")
                    .arg(node.relation, field.name,
                         field.hint.isEmpty()
                             ? QString()
                             : QStringLiteral(" using the hint '%1'").arg(field.hint)),
                close.isEmpty() || close == field.name
                    ? QJsonValue(QJsonValue::Null)
                    : QJsonValue(QStringLiteral("Perhaps you meant '%1' instead of '%2'.")
                                     .arg(close, field.name)));
        }
        if (candidates.size() > 1) {
            QJsonArray details;
            QStringList options;
            for (const auto& r : candidates) {
                details.append(
                    QJsonObject{{QStringLiteral("cardinality"), cardinality(r)},
                                {QStringLiteral("embedding"),
                                 QStringLiteral("%1 with %2").arg(node.relation, r.target)},
                                {QStringLiteral("relationship"), describe(r, node.relation)}});
                // Each option can be pasted back into `select`: for `users` and constraint
                // posts_author_fkey it reads 'users!posts_author_fkey', and matchesHint() then
                // accepts that constraint name.
                options.append(QStringLiteral("'%1!%2'").arg(field.name, r.constraint));
            }
            throw RestError(
                300, "PGRST201",
                QStringLiteral("Could not embed because more than one relationship was found for "
                               "'%1' and '%2'")
                    .arg(node.relation, field.name),
                details,
                QStringLiteral("Try changing '%1' to one of the following: %2. Find the desired "
                               "relationship in the 'details' key.")
                    .arg(field.name, options.join(QStringLiteral(", "))));
        }

        ReadNode child;
        child.relationship = candidates.first();
        // The child's columns come from the related table, so its own fields, filters and order
        // are checked against that table and not the parent. If the table is not found the list is
        // empty, and any column named inside the embed is rejected.
        const DbTable* target = schema_.table(child.relationship.target);
        child.relation = child.relationship.target;
        child.columns = target ? target->columns : QList<DbColumn>{};
        child.hasRelationships = true;
        child.select = field.children;
        child.key = field.key();
        child.inner = field.inner;
        resolve(child);
        node.embeds.append(std::move(child));
    }
}

// Filters on the same level accumulate and are later joined with AND, whereas a repeated `order`,
// `limit` or `offset` replaces the earlier one. Keys in `skip` are compared whole, before any
// splitting at dots.
void ReadPlanner::applyQuery(ReadNode& root, const ApiRequest& request,
                             const QStringList& skip) const {
    for (const auto& [key, value] : request.query) {
        // An empty key comes from a stray "&"; it names nothing.
        if (key.isEmpty() || key == u"select" || key == u"on_conflict" || key == u"columns" ||
            skip.contains(key))
            continue;
        // The last part is the column or keyword and the parts before it lead down the tree.
        // `posts.comments.limit` walks root, posts, comments and sets the limit there; plain `id`
        // has an empty path and stays at the root. Steps match an embed's key, so an aliased embed
        // is addressed by its alias.
        QStringList path = key.split(u'.');
        const QString last = path.takeLast();
        ReadNode* node = &root;
        for (const QString& step : path) {
            ReadNode* next = nullptr;
            for (auto& child : node->embeds)
                if (child.key == step)
                    next = &child;
            if (!next)
                throw RestError(400, "PGRST108",
                                QStringLiteral("'%1' is not an embedded resource in this request")
                                    .arg(query_syntax::echoed(step)),
                                QJsonValue::Null,
                                QStringLiteral("Verify that '%1' is included in the 'select' query "
                                               "parameter.")
                                    .arg(query_syntax::echoed(step)));
            node = next;
        }

        if (last == u"order") {
            node->order = query_syntax::parseOrder(value);
            for (const auto& term : node->order)
                requireColumn(*node, term.column);
        } else if (last == u"limit") {
            node->limit = query_syntax::parseNonNegative(key, value);
        } else if (last == u"offset") {
            node->offset = query_syntax::parseNonNegative(key, value);
        } else if (last == u"or" || last == u"and" || last == u"not.or" || last == u"not.and") {
            throw RestError(
                400, "PGRST100",
                QStringLiteral("failed to parse logic tree (%1)").arg(query_syntax::echoed(value)),
                QStringLiteral("logical filters are not supported by this server"));
        } else {
            requireColumn(*node, last);
            node->filters.append(query_syntax::parseFilter(last, value));
        }
    }
}

ReadSqlWriter::ReadSqlWriter(SqlParams& params)
    : params_(params) {}

// Starts a statement or CTE body with a fresh alias and no join conditions. The counter is not
// reset, so a second call on the same writer continues the numbering.
QByteArray ReadSqlWriter::select(const ReadNode& node, const QByteArray& from, bool withFilters,
                                 bool withPaging) {
    const QByteArray alias = 't' + QByteArray::number(nextAlias_++);
    return select(node, from, alias, {}, withFilters, withPaging);
}

QByteArrayList ReadSqlWriter::conditions(const ReadNode& node, const QByteArray& alias) {
    QByteArrayList list;
    for (const auto& filter : node.filters)
        list.append(condition(filter, alias));
    return list;
}

// `where` arrives holding the join conditions of an embedded level, or empty at the root. Turning
// off withFilters omits just the node's own filters; join conditions and inner-embed tests are
// still written, as is ORDER BY when withPaging is off.
QByteArray ReadSqlWriter::select(const ReadNode& node, const QByteArray& from,
                                 const QByteArray& alias, QByteArrayList where, bool withFilters,
                                 bool withPaging) {
    QByteArrayList fields;
    QByteArray joins;
    qsizetype embedIndex = 0;
    for (const auto& field : node.select) {
        switch (field.kind) {
        case SelectField::Kind::Star:
            for (const auto& c : node.columns)
                fields.append(alias + '.' + sqlName(c.name) + " AS " + sqlName(c.name));
            break;
        case SelectField::Kind::Column:
            fields.append(alias + '.' + sqlName(field.name) + " AS " + sqlName(field.key()));
            break;
        case SelectField::Kind::Embed: {
            // The index advances even for an embed that adds no field, or later embeds would be
            // paired with the wrong child. For the first embed of a root named t0, the join is
            // _l1, its table t1 and its row alias _s2.
            const ReadNode& child = node.embeds[embedIndex++];
            const QByteArray lateral = "_l" + QByteArray::number(nextAlias_);
            // LATERAL lets the subquery refer to the parent's current row, and LEFT JOIN … ON TRUE
            // keeps that row when nothing matches. An inner embed removes it again through the
            // test on j.
            joins += " LEFT JOIN LATERAL (" + embed(child, alias) + ") " + lateral + " ON TRUE";
            if (child.inner)
                where.append(lateral + ".j IS NOT NULL");
            // An embed with no columns only filters; it adds no key.
            if (child.select.isEmpty())
                break;
            // json_agg over no rows gives NULL, not an empty array, so a to-many embed is
            // converted to `[]` here. Doing this inside the subquery would make the inner test
            // above true for every parent.
            const QByteArray value = child.relationship.toMany
                                         ? "COALESCE(" + lateral + ".j, '[]'::json)"
                                         : lateral + ".j";
            fields.append(value + " AS " + sqlName(child.key));
            break;
        }
        }
    }

    // An empty field list is valid in PostgreSQL: the query still returns rows, without columns,
    // which is what an embed used purely as a filter needs.
    QByteArray sql = "SELECT " + (fields.isEmpty() ? QByteArray() : fields.join(", ")) + " FROM " +
                     from + ' ' + alias + joins;
    if (withFilters)
        where += conditions(node, alias);
    if (!where.isEmpty())
        sql += " WHERE " + where.join(" AND ");
    if (!node.order.isEmpty()) {
        QByteArrayList terms;
        for (const auto& term : node.order) {
            QByteArray t =
                alias + '.' + sqlName(term.column) + (term.descending ? " DESC" : " ASC");
            // With no explicit choice PostgreSQL's default applies: nulls come last for ASC and
            // first for DESC.
            if (term.nulls == OrderTerm::Nulls::First)
                t += " NULLS FIRST";
            else if (term.nulls == OrderTerm::Nulls::Last)
                t += " NULLS LAST";
            terms.append(t);
        }
        sql += " ORDER BY " + terms.join(", ");
    }
    // Tests whether a limit was given, not its value, so `limit=0` still writes a LIMIT and
    // returns no rows.
    if (withPaging && node.limit)
        sql += " LIMIT " + params_.add(PgParam(QByteArray::number(*node.limit)));
    if (withPaging && node.offset)
        sql += " OFFSET " + params_.add(PgParam(QByteArray::number(*node.offset)));
    return sql;
}

// Joins column pairs by position, so localColumns and targetColumns must have equal length. For
// posts embedding users this gives `t1.id = t0.author_id`. Order and paging sit inside the
// subquery that is aggregated, so a limit counts per parent row and the array follows the
// requested order.
QByteArray ReadSqlWriter::embed(const ReadNode& child, const QByteArray& parentAlias) {
    const QByteArray alias = 't' + QByteArray::number(nextAlias_++);
    const QByteArray rows = "_s" + QByteArray::number(nextAlias_);
    QByteArrayList join;
    const DbRelationship& r = child.relationship;
    for (qsizetype i = 0; i < r.localColumns.size(); ++i)
        join.append(alias + '.' + sqlName(r.targetColumns[i]) + " = " + parentAlias + '.' +
                    sqlName(r.localColumns[i]));
    const QByteArray inner = select(child, sqlTable(r.target), alias, join, true, true);
    return (r.toMany ? "SELECT json_agg(" + rows + ") AS j FROM ("
                     : "SELECT row_to_json(" + rows + ") AS j FROM (") +
           inner + ") " + rows;
}

QByteArray ReadSqlWriter::condition(const Filter& filter, const QByteArray& alias) {
    const QByteArray column = alias + '.' + sqlName(filter.column);
    QByteArray sql;
    if (filter.op == FilterOp::Is) {
        // IS takes a keyword and not a parameter, so this value goes into the SQL text itself.
        sql = column + " IS " + filter.value.toUpper().toLatin1(); // one of our four keywords
    } else if (filter.op == FilterOp::In) {
        QByteArrayList items;
        for (const auto& item : filter.values)
            items.append(params_.add(item));
        // `IN ()` is a syntax error in PostgreSQL, so an empty list becomes FALSE: it matches
        // nothing, and negated it matches all rows.
        sql = items.isEmpty() ? QByteArray("FALSE") : column + " IN (" + items.join(", ") + ")";
    } else {
        sql = column + ' ' + filterOperator(filter.op) + ' ' + params_.add(filter.value);
    }
    // The parentheses make NOT cover the whole comparison. A comparison with a null column stays
    // null when negated, so such rows are dropped either way.
    return filter.negated ? "NOT (" + sql + ")" : sql;
}

} // namespace zestrel::backend
