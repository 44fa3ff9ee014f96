/*
 * Builds the SQL statement for a call of a database function. plan() gathers the arguments into
 * one JSON object, from the query string for GET and HEAD or the body for POST, picks the overload
 * that fits their names, and passes the JSON to PostgreSQL as a single parameter to be unpacked
 * there. The kind of result then decides the shape of the statement: nothing, one value, a list of
 * values, or rows that can be filtered and selected like those of a table.
 */
#include "rest/rpc_request.h"

#include "rest/read_plan.h"
#include "rest/rest_error.h"

#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>

namespace zestrel::backend {

namespace {

bool isJsonType(const QString& type) {
    return type == u"json" || type == u"jsonb";
}

bool takesWholeBody(const DbFunction& f) {
    return f.args.size() == 1 && isJsonType(f.args.first().type);
}

// Every name sent must be a parameter, and every parameter without a default must be sent. For
// f(a, b default 1) the names {a} and {a, b} fit, while {b} lacks a and {a, c} has an unknown c.
bool acceptsNames(const DbFunction& f, const QStringList& names) {
    for (const auto& name : names)
        if (std::none_of(f.args.begin(), f.args.end(),
                         [&](const DbFunctionArg& a) { return a.name == name; }))
            return false;
    return std::all_of(f.args.begin(), f.args.end(), [&](const DbFunctionArg& a) {
        return a.hasDefault || (!a.name.isEmpty() && names.contains(a.name));
    });
}

RestError notFound(const DbSchema& schema, const QString& name, const QStringList& names) {
    const QString function = query_syntax::echoed(name);
    const QString arguments = query_syntax::echoed(names.join(QStringLiteral(", ")));
    const QString wanted = names.isEmpty()
                               ? QStringLiteral("public.%1 without parameters").arg(function)
                               : QStringLiteral("public.%1(%2)").arg(function, arguments);
    const QString searched =
        names.isEmpty() ? QStringLiteral("public.%1 without parameters").arg(function)
                        : QStringLiteral("public.%1 with parameters %2").arg(function, arguments);
    QJsonValue hint = QJsonValue::Null;
    const auto overloads = schema.functionsNamed(name);
    if (!overloads.isEmpty()) {
        hint = QStringLiteral("Perhaps you meant to call the function %1")
                   .arg(overloads.first()->signature());
    } else {
        const QString close = DbSchema::closest(name, schema.functions.uniqueKeys());
        if (!close.isEmpty())
            hint = QStringLiteral("Perhaps you meant to call the function public.%1").arg(close);
    }
    return RestError(
        404, "PGRST202",
        QStringLiteral("Could not find the function %1 in the schema cache").arg(wanted),
        QStringLiteral("Searched for the function %1 or with a single unnamed json/jsonb "
                       "parameter, but no matches were found in the schema cache.")
            .arg(searched),
        hint);
}

} // namespace

RpcRequest::RpcRequest(const DbSchema& schema, const ApiRequest& request, bool singular)
    : schema_(schema)
    , request_(request)
    , singular_(singular) {}

RestOperation RpcRequest::plan(const QString& name) const {
    const QByteArray& method = request_.method;
    const bool viaQuery = method == "GET" || method == "HEAD";
    if (!viaQuery && method != "POST")
        throw RestError(
            405, "PGRST117",
            QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(method)));
    const Preferences prefs = query_syntax::parsePreferences(request_.header("prefer"));
    const auto overloads = schema_.functionsNamed(name);

    // The arguments as one JSON object, named as the function's parameters.
    QJsonObject args;
    // An empty POST counts as {}, so a function without required parameters can be called with no
    // body.
    QByteArray body = request_.body.trimmed().isEmpty() ? QByteArray("{}") : request_.body;
    bool wholeBody = false;
    if (viaQuery) {
        // Only keys that name a parameter of some overload are taken; the others stay behind as
        // possible filters on a composite result. A key given twice keeps its last value.
        for (const auto& [key, value] : request_.query)
            for (const DbFunction* f : overloads)
                for (const auto& arg : f->args)
                    if (!arg.name.isEmpty() && arg.name == key)
                        args.insert(key, value);
        body = QJsonDocument(args).toJson(QJsonDocument::Compact);
    } else {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError || doc.isNull() ||
            (!prefs.singleObject && !doc.isObject()))
            throw RestError(400, "PGRST102", QStringLiteral("Empty or invalid json"));
        // With singleObject the body may also be an array; object() then yields an empty object,
        // and the text in body is what the function gets.
        wholeBody = prefs.singleObject;
        args = doc.object();
    }
    const QStringList names = args.keys();

    QList<const DbFunction*> candidates;
    for (const DbFunction* f : overloads)
        if (wholeBody ? takesWholeBody(*f) : acceptsNames(*f, names))
            candidates.append(f);
    if (candidates.isEmpty() && !viaQuery && !wholeBody) {
        // A function with one unnamed json parameter takes the body as it is.
        for (const DbFunction* f : overloads)
            if (takesWholeBody(*f) && f->args.first().name.isEmpty())
                candidates.append(f);
        // When the SQL is built below, this sends the body as one argument instead of unpacking it
        // by name.
        wholeBody = !candidates.isEmpty();
    }
    if (candidates.isEmpty())
        throw notFound(schema_, name, names);
    if (candidates.size() > 1) {
        // Defaults can let several overloads fit. The one with no parameter left over wins: for
        // {a}, f(a) beats f(a, b default 1). f(a integer) and f(a text) still tie, and the client
        // gets 300.
        QList<const DbFunction*> exact;
        for (const DbFunction* f : candidates)
            if (f->args.size() == names.size())
                exact.append(f);
        if (exact.size() != 1) {
            QStringList signatures;
            for (const DbFunction* f : candidates)
                signatures.append(f->signature());
            throw RestError(
                300, "PGRST203",
                QStringLiteral("Could not choose the best candidate function between: %1")
                    .arg(signatures.join(QStringLiteral(", "))),
                QJsonValue::Null,
                QStringLiteral("Try renaming the parameters or the function itself in "
                               "the database so function overloading can be resolved"));
        }
        candidates = exact;
    }
    const DbFunction& function = *candidates.first();
    // A function that may write runs only by POST: a read-only GET would still answer, and
    // for a procedure that counts its failures it would answer without counting.
    if (viaQuery && function.volatility == 'v')
        throw RestError(
            405, "PGRST101",
            QStringLiteral("Cannot use the %1 method on RPC").arg(QString::fromLatin1(method)));

    SqlParams params;
    QByteArray argSource;
    QByteArrayList callArgs;
    if (wholeBody) {
        callArgs.append(params.add(PgParam(body)) + "::" + function.args.first().type.toLatin1());
    } else if (!names.isEmpty()) {
        QByteArrayList definitions;
        // Parameters not sent are left out of the call, so PostgreSQL fills in their defaults. For
        // {"a":1} and a parameter a of type integer, the column list holds a integer and the call
        // passes a => _a.a.
        for (const auto& arg : function.args) {
            if (!names.contains(arg.name))
                continue;
            // Types come from the catalog, written by format_type().
            definitions.append(sqlName(arg.name) + ' ' + arg.type.toUtf8());
            callArgs.append(sqlName(arg.name) + " => _a." + sqlName(arg.name));
        }
        argSource = "json_to_record(" + params.add(PgParam(body)) + "::json) AS _a(" +
                    definitions.join(", ") + ")";
    }
    const QByteArray call = sqlTable(function.name) + '(' + callArgs.join(", ") + ')';
    const QByteArray fromArgs = argSource.isEmpty() ? QByteArray() : " FROM " + argSource;

    RestOperation op;
    // Decides BEGIN READ ONLY in RestService, so PostgreSQL itself rejects a write in a function
    // declared stable or immutable.
    op.readOnly = function.volatility != 'v';
    op.headOnly = method == "HEAD";
    op.preferenceApplied = prefs.applied;

    if (function.result != DbFunction::Result::Composite) {
        // No columns: anything left in the query string cannot be a filter.
        for (const auto& [key, value] : request_.query)
            if (!key.isEmpty() && !ReadPlanner::isReserved(key) && !args.contains(key))
                throw ReadPlanner::unknownColumn(function.name, key, {});
    }
    if (function.result == DbFunction::Result::Void) {
        op.sql = "SELECT " + call + "::text, 1" + fromArgs;
        op.body = RestOperation::Body::None;
        op.status = 204;
    } else if (function.result == DbFunction::Result::Scalar && !function.returnsSet) {
        // to_json() of NULL is NULL, which RestService writes as the JSON text null.
        op.sql = "SELECT to_json(" + call + "), 1" + fromArgs;
    } else if (function.result == DbFunction::Result::Scalar) {
        // LATERAL lets the call read its arguments from _a, which stands before it in the same
        // FROM.
        const QByteArray from =
            argSource.isEmpty() ? call : argSource + " CROSS JOIN LATERAL " + call;
        // json_agg() over no rows is NULL, so the list form falls back to []. The singular form
        // takes the first element, and RestService refuses the result unless the count is 1.
        op.sql =
            "SELECT " +
            QByteArray(singular_ ? "json_agg(_v.v) -> 0" : "COALESCE(json_agg(_v.v), '[]'::json)") +
            ", count(*) FROM " + from + " AS _v(v)";
        op.singular = singular_;
    } else {
        ReadPlanner planner(schema_);
        const DbTable* table = schema_.table(function.returnTable);
        ReadNode root = planner.plan(table ? table->name : function.name, function.resultColumns,
                                     table && !table->isView, request_.queryValue("select"));
        // On GET the arguments share the query string with the filters, so their names are passed
        // along to tell them apart. POST arguments came in the body and have no such clash.
        planner.applyQuery(root, request_, viaQuery ? names : QStringList{});
        ReadSqlWriter writer(params);
        const QByteArray from =
            argSource.isEmpty() ? call : argSource + " CROSS JOIN LATERAL " + call;
        // A function that returns a single row answers with an object whether or not one was asked
        // for. The singular check stays off for it, so a row removed by a filter gives null and
        // not a 406.
        const bool oneRow = !function.returnsSet;
        op.sql = "SELECT " +
                 QByteArray(singular_ || oneRow ? "json_agg(_r) -> 0"
                                                : "COALESCE(json_agg(_r), '[]'::json)") +
                 ", count(*) FROM (" + writer.select(root, from) + ") _r";
        op.singular = singular_ && !oneRow;
    }
    op.params = params.values();
    return op;
}

} // namespace zestrel::backend
