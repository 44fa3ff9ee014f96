/*
 * Turns a request on one table or view into a single SQL statement plus the rules for its
 * response; nothing is executed here. The table is looked up in the schema snapshot, then the HTTP
 * method selects a read, insert, update or delete. Each path has ReadPlanner interpret the query
 * string and ReadSqlWriter render it, while request values collect in one SqlParams. Writes are
 * wrapped in a CTE so that their rows can be counted and, if asked for, returned in the selected
 * shape. Parameters are copied into the operation only after the last piece of SQL has been
 * written, because rendering may add more.
 */
#include "rest/table_request.h"

#include "rest/read_plan.h"
#include "rest/rest_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zestrel::backend {

namespace {

// json_agg over no rows is NULL, so the list form falls back to an empty array. The singular form
// takes element 0 even when there are more rows; the row count selected beside it is what lets
// RestService refuse those.
QByteArray rowsExpression(bool singular) {
    return singular ? "json_agg(_r) -> 0" : "COALESCE(json_agg(_r), '[]'::json)";
}

// The parsed document serves only for checks and key names. The statement receives the original
// body text, so PostgreSQL reads the values as they were sent.
QJsonDocument parseBody(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull())
        throw RestError(400, "PGRST102", QStringLiteral("Empty or invalid json"));
    return doc;
}

RestError unknownBodyColumn(const QString& column, const QString& table) {
    return RestError(400, "PGRST204",
                     QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                         .arg(query_syntax::echoed(column), table));
}

void requirePagingFree(const ReadNode& root) {
    if (root.limit || root.offset)
        throw RestError(400, "PGRST100",
                        QStringLiteral("limit and offset are not supported on writes"));
}

// Names must already have been found in the schema, as sqlName quotes them but does not check that
// they exist.
QByteArray nameList(const QStringList& names) {
    QByteArrayList quoted;
    for (const auto& name : names)
        quoted.append(sqlName(name));
    return quoted.join(", ");
}

// The statement around a write: `_w` holds what the write returned.
QByteArray wrapWrite(const QByteArray& write, const QByteArray& representation, bool singular,
                     bool countInserted) {
    // The body column stays NULL here, yet the count still has to be right, which is why writes
    // without a representation end in RETURNING 1: three changed rows give a count of 3.
    if (representation.isEmpty())
        return "WITH _w AS (" + write + ") SELECT NULL::text, count(*) FROM _w";
    QByteArray sql = "WITH _w AS (" + write + ") SELECT " + rowsExpression(singular) + ", count(*)";
    // Counted from _w directly, because the marker column belongs to the write and not to the
    // representation the caller selected.
    if (countInserted)
        sql += ", (SELECT count(*) FROM _w WHERE _w._pgrst_inserted)";
    return sql + " FROM (" + representation + ") _r";
}

} // namespace

TableRequest::TableRequest(const DbSchema& schema, const ApiRequest& request, bool singular)
    : schema_(schema)
    , request_(request)
    , singular_(singular) {}

RestOperation TableRequest::plan(const QString& tableName) const {
    // From here on the SQL uses the schema's own table name, not the text of the path.
    const DbTable* table = schema_.table(tableName);
    if (!table) {
        const QString close = DbSchema::closest(tableName, schema_.tables.keys());
        throw RestError(
            404, "PGRST205",
            QStringLiteral("Could not find the table 'public.%1' in the schema cache")
                .arg(query_syntax::echoed(tableName)),
            QJsonValue::Null,
            close.isEmpty()
                ? QJsonValue(QJsonValue::Null)
                : QJsonValue(QStringLiteral("Perhaps you meant the table 'public.%1'").arg(close)));
    }
    const QByteArray& method = request_.method;
    if (method == "GET" || method == "HEAD")
        return read(*table);
    if (method == "POST")
        return insert(*table);
    if (method == "PATCH")
        return update(*table);
    if (method == "DELETE")
        return remove(*table);
    throw RestError(405, "PGRST117",
                    QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(method)));
}

RestOperation TableRequest::read(const DbTable& table) const {
    ReadPlanner planner(schema_);
    ReadNode root =
        planner.plan(table.name, table.columns, !table.isView, request_.queryValue("select"));
    planner.applyQuery(root, request_);

    SqlParams params;
    ReadSqlWriter writer(params);
    // Rendering the query fills params, so this has to come before they are copied into the
    // operation.
    const QByteArray rows = writer.select(root, sqlTable(table.name));

    RestOperation op;
    op.sql = "SELECT " + rowsExpression(singular_) + ", count(*) FROM (" + rows + ") _r";
    op.params = params.values();
    op.readOnly = true;
    op.singular = singular_;
    op.contentRange = true;
    // Without an offset the range starts at 0; RestService adds the row count to this to get the
    // last position.
    op.rangeStart = root.offset.value_or(0);
    op.headOnly = request_.method == "HEAD";
    return op;
}

// The whole payload travels as one JSON parameter that PostgreSQL converts to typed rows of the
// table, so a thousand objects need no more placeholders than one. Only checked column names and
// catalog defaults enter the SQL text.
RestOperation TableRequest::insert(const DbTable& table) const {
    const Preferences prefs = query_syntax::parsePreferences(request_.header("prefer"));
    const QJsonDocument doc = parseBody(request_.body);

    QStringList columns;
    QByteArray payload = request_.body;
    if (doc.isObject()) {
        // Columns the object does not name stay out of the INSERT, so PostgreSQL fills in their
        // defaults, unless `columns` replaces this list.
        columns = doc.object().keys();
        // The recordset function expects an array, so {"a":1} is sent as [{"a":1}].
        payload = '[' + request_.body + ']';
    } else {
        const QJsonArray rows = doc.array();
        for (const auto& row : rows)
            if (!row.isObject())
                throw RestError(400, "PGRST102", QStringLiteral("Empty or invalid json"));
        // QJsonObject returns its keys sorted, so {"a":1,"b":2} and {"b":3,"a":4} count as having
        // the same columns below.
        if (!rows.isEmpty())
            columns = rows.first().toObject().keys();
        // Without `columns`, every object must name the same columns: a key left out would
        // silently turn into NULL.
        if (!request_.hasQuery("columns"))
            for (const auto& row : rows)
                if (row.toObject().keys() != columns)
                    throw RestError(400, "PGRST102", QStringLiteral("All object keys must match"));
    }
    // The parameter replaces the list taken from the body: keys it leaves out are ignored, even if
    // the table has no such column.
    if (request_.hasQuery("columns"))
        columns =
            query_syntax::parseNameList(QStringLiteral("columns"), request_.queryValue("columns"));
    // Guards both sources of names; the code below relies on table.column() finding each of them.
    for (const auto& c : columns)
        if (!table.column(c))
            throw unknownBodyColumn(c, table.name);

    const bool merge = prefs.resolution == Preferences::Resolution::MergeDuplicates;
    const bool upsert = prefs.resolution != Preferences::Resolution::None;
    QStringList conflict;
    if (upsert) {
        // Without on_conflict the primary key decides what counts as a duplicate. A table or view
        // without one leaves the list empty.
        conflict = request_.hasQuery("on_conflict")
                       ? query_syntax::parseNameList(QStringLiteral("on_conflict"),
                                                     request_.queryValue("on_conflict"))
                       : table.primaryKey;
        for (const auto& c : conflict)
            if (!table.column(c))
                throw ReadPlanner::unknownColumn(table.name, c, table.columns);
        // DO UPDATE needs a conflict target in PostgreSQL, while DO NOTHING works without one and
        // then covers any unique violation.
        if (merge && conflict.isEmpty())
            throw RestError(400, "42P10",
                            QStringLiteral("there is no unique or exclusion constraint matching "
                                           "the ON CONFLICT columns"));
    }

    const bool representation = prefs.returning == Preferences::Return::Representation;
    // Only a merge can return updated rows, so only there is a count of inserted ones useful.
    // Views are left out because they have no xmax column to tell the two apart.
    const bool countInserted = merge && representation && !table.isView;
    // Checked even when nothing is returned, so a misspelt parameter is never ignored.
    ReadPlanner planner(schema_);
    ReadNode root =
        planner.plan(table.name, table.columns, !table.isView, request_.queryValue("select"));
    planner.applyQuery(root, request_);
    requirePagingFree(root);

    SqlParams params;
    const QByteArray target = sqlTable(table.name);
    // Added first, so the payload is $1 and the placeholders that follow count on from there.
    const QByteArray source = params.add(PgParam(payload));
    QByteArrayList values;
    QByteArray from;
    QByteArray order;
    if (prefs.missingDefault && doc.isArray()) {
        // A key missing from one object takes the column default instead of NULL.
        for (const auto& c : columns) {
            const DbColumn* column = table.column(c);
            // The -> operator gives SQL NULL only for a missing key; an explicit null is a JSON
            // null and passes the test. So {"a":null} stores NULL, while {} in the same array
            // takes the default of "a".
            values.append("CASE WHEN _j.o -> " + params.add(c) + " IS NOT NULL THEN _p." +
                          sqlName(c) + " ELSE " +
                          (column->defaultExpr.isEmpty() ? QByteArray("NULL")
                                                         : column->defaultExpr.toUtf8()) +
                          " END");
        }
        // The ordinality column n carries each object's array position, so that the ORDER BY can
        // hold the rows to the order in which they were sent.
        from =
            "json_array_elements(" + source +
            "::json) WITH ORDINALITY AS _j(o, n) CROSS JOIN LATERAL json_populate_record(NULL::" +
            target + ", _j.o) AS _p";
        order = " ORDER BY _j.n";
    } else {
        for (const auto& c : columns)
            values.append("_p." + sqlName(c));
        from = "json_populate_recordset(NULL::" + target + ", " + source + "::json) AS _p";
    }

    QByteArray write = "INSERT INTO " + target + " AS _t";
    // With no columns the list is left out and the SELECT below is empty too, which PostgreSQL
    // accepts: a body of {} inserts one row of defaults, and [] inserts none.
    if (!columns.isEmpty())
        write += " (" + nameList(columns) + ")";
    write += " SELECT " + values.join(", ") + " FROM " + from + order;
    if (upsert) {
        write += " ON CONFLICT";
        if (!conflict.isEmpty())
            write += " (" + nameList(conflict) + ")";
        // For columns id and name with key id this yields ON CONFLICT ("id") DO UPDATE SET "id" =
        // EXCLUDED."id", "name" = EXCLUDED."name". A merge without columns has nothing to assign,
        // and an empty SET would be a syntax error, so it falls through to DO NOTHING.
        if (merge && !columns.isEmpty()) {
            QByteArrayList sets;
            for (const auto& c : columns)
                sets.append(sqlName(c) + " = EXCLUDED." + sqlName(c));
            write += " DO UPDATE SET " + sets.join(", ");
        } else {
            write += " DO NOTHING";
        }
    }
    // A data-modifying CTE can be read from only if it has a RETURNING clause. The constant names
    // no column, so it asks for no read permission on the table.
    write += representation ? QByteArray(" RETURNING _t.*") : QByteArray(" RETURNING 1");
    // A freshly inserted row has xmax 0, whereas one updated through ON CONFLICT carries the id of
    // the transaction that locked it.
    if (countInserted)
        write += ", (_t.xmax = 0) AS _pgrst_inserted";

    QByteArray rows;
    if (representation) {
        ReadSqlWriter writer(params);
        rows = writer.select(root, "_w", true, false);
    }

    RestOperation op;
    op.sql = wrapWrite(write, rows, singular_, countInserted);
    op.params = params.values();
    op.singular = singular_;
    op.status = 201;
    // The same flag adds the third result column, so RestService looks for that column only when
    // the statement returns it.
    op.allUpdatedIs200 = countInserted;
    op.body = representation ? RestOperation::Body::JsonText : RestOperation::Body::None;
    op.preferenceApplied = prefs.applied;
    return op;
}

// The body's keys become the SET list, and json_populate_record converts the values to the column
// types. A body of {"name":"x"} yields SET "name" = _p."name", with the JSON itself as $1.
RestOperation TableRequest::update(const DbTable& table) const {
    const Preferences prefs = query_syntax::parsePreferences(request_.header("prefer"));
    const QJsonDocument doc = parseBody(request_.body);
    if (!doc.isObject())
        throw RestError(400, "PGRST102", QStringLiteral("Empty or invalid json"));
    const QStringList columns = doc.object().keys();
    for (const auto& c : columns)
        if (!table.column(c))
            throw unknownBodyColumn(c, table.name);

    ReadPlanner planner(schema_);
    ReadNode root =
        planner.plan(table.name, table.columns, !table.isView, request_.queryValue("select"));
    planner.applyQuery(root, request_);
    requirePagingFree(root);

    SqlParams params;
    ReadSqlWriter writer(params);
    const QByteArray target = sqlTable(table.name);
    QByteArray write;
    // An empty UPDATE would be invalid SQL. This SELECT keeps the shape wrapWrite expects and
    // counts zero rows, and passing false keeps a second WHERE and a RETURNING from being appended
    // to it.
    if (columns.isEmpty()) {
        // Nothing to change: no row is touched.
        write = "SELECT t0.* FROM " + target + " t0 WHERE FALSE";
    } else {
        const QByteArray source = params.add(PgParam(request_.body));
        QByteArrayList sets;
        for (const auto& c : columns)
            sets.append(sqlName(c) + " = _p." + sqlName(c));
        write = "UPDATE " + target + " AS t0 SET " + sets.join(", ") +
                " FROM json_populate_record(NULL::" + target + ", " + source + "::json) AS _p";
        return filteredWrite(write, true, root, writer, params, prefs);
    }
    return filteredWrite(write, false, root, writer, params, prefs);
}

RestOperation TableRequest::remove(const DbTable& table) const {
    const Preferences prefs = query_syntax::parsePreferences(request_.header("prefer"));
    ReadPlanner planner(schema_);
    ReadNode root =
        planner.plan(table.name, table.columns, !table.isView, request_.queryValue("select"));
    planner.applyQuery(root, request_);
    requirePagingFree(root);

    SqlParams params;
    ReadSqlWriter writer(params);
    // The alias has to be t0, because filteredWrite builds its conditions and its RETURNING on
    // that name.
    const QByteArray write = "DELETE FROM " + sqlTable(table.name) + " AS t0";
    return filteredWrite(write, true, root, writer, params, prefs);
}

// An update or delete: the request's filters become its WHERE, and it returns the changed rows
// when the caller asked for them.
RestOperation TableRequest::filteredWrite(QByteArray write, bool filtered, const ReadNode& root,
                                          ReadSqlWriter& writer, SqlParams& params,
                                          const Preferences& prefs) const {
    const bool representation = prefs.returning == Preferences::Return::Representation;
    if (filtered) {
        const QByteArrayList where = writer.conditions(root, "t0");
        // Without conditions no WHERE is added, and the statement then reaches every row the role
        // may change.
        if (!where.isEmpty())
            write += " WHERE " + where.join(" AND ");
        // Qualified with t0 because a bare * in an UPDATE with FROM would also return the columns
        // of _p.
        write += representation ? QByteArray(" RETURNING t0.*") : QByteArray(" RETURNING 1");
    }

    RestOperation op;
    op.sql =
        wrapWrite(write, representation ? writer.select(root, "_w", false, false) : QByteArray(),
                  singular_, false);
    // Copied only now, as both the conditions and the representation may have added placeholders.
    op.params = params.values();
    op.singular = singular_;
    op.status = representation ? 200 : 204;
    op.body = representation ? RestOperation::Body::JsonText : RestOperation::Body::None;
    op.preferenceApplied = prefs.applied;
    return op;
}

} // namespace zestrel::backend
