/*
 * Answers a REST request by planning one SQL statement and running it in a transaction under the
 * caller's role. The handler checks the schema header, takes a schema snapshot and lets
 * TableRequest or RpcRequest turn the path into a RestOperation. It then opens the transaction,
 * applies the caller's identity, runs the statement, commits and builds the response from the
 * single result row. Refusals travel as exceptions that the handler turns into error responses,
 * and leaving the transaction's scope before the commit undoes the work.
 */
#include "rest/rest_service.h"

#include "db/pg_connection.h"
#include "rest/rest_error.h"
#include "rest/rest_operation.h"
#include "rest/rpc_request.h"
#include "rest/schema_cache.h"
#include "rest/table_request.h"

namespace zestrel::backend {

namespace {

constexpr QByteArrayView singularMediaType = "application/vnd.pgrst.object+json";

// The caller's role and claims for this transaction only. The session's time zone is fixed
// so timestamps always come out as UTC, whatever the server's default is.
// Switching the role does not load the role's settings, so its statement timeout comes along.
const QByteArray identitySql =
    "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
    "set_config('search_path', 'public, extensions', true), set_config('timezone', 'UTC', true), "
    "set_config('statement_timeout', coalesce($3, current_setting('statement_timeout')), true)";

// Rolls back on scope exit unless commit() was reached. If BEGIN itself throws, the object was
// never constructed, so no ROLLBACK follows.
class Transaction {
public:
    Transaction(PgConnection& db, bool readOnly)
        : db_(db) {
        db_.exec(readOnly ? "BEGIN READ ONLY" : "BEGIN");
    }
    ~Transaction() {
        // This may run while another exception unwinds the stack, when a second one escaping would
        // end the process, so a failing ROLLBACK is swallowed.
        if (open_) {
            try {
                db_.exec("ROLLBACK");
            } catch (...) {
            }
        }
    }
    void commit() {
        // Cleared before the COMMIT: if that throws, say on a deferred constraint, the destructor
        // sends no ROLLBACK after it.
        open_ = false;
        db_.exec("COMMIT");
    }

private:
    PgConnection& db_;
    bool open_ = true;
};

void checkProfile(const ApiRequest& request) {
    const bool reading = request.method == "GET" || request.method == "HEAD";
    // Reads name their schema in one header and writes in another. A missing or blank header
    // passes, while the comparison is case-sensitive, so "Public" is refused.
    const QByteArray profile =
        request.header(reading ? "accept-profile" : "content-profile").trimmed();
    if (!profile.isEmpty() && profile != "public")
        throw RestError(
            406, "PGRST106", QStringLiteral("Invalid schema: %1").arg(QString::fromUtf8(profile)),
            QJsonValue::Null, QStringLiteral("Only the following schemas are exposed: public"));
}

RestOperation planOperation(const DbSchema& schema, const ApiRequest& request) {
    const bool singular = request.header("accept").contains(singularMediaType);
    // Empty segments are dropped, so "/orders/" plans the table "orders" and "/rpc/add" the
    // function "add". "/rpc" alone has one segment and is looked up as a table.
    const QStringList segments = request.path.split(u'/', Qt::SkipEmptyParts);
    if (segments.size() == 1)
        return TableRequest(schema, request, singular).plan(segments[0]);
    if (segments.size() == 2 && segments[0] == u"rpc")
        return RpcRequest(schema, request, singular).plan(segments[1]);
    throw RestError(404, "PGRST125", QStringLiteral("Invalid path specified in request URL"));
}

RestError singularityError(qint64 rows) {
    return RestError(406, "PGRST116",
                     QStringLiteral("Cannot coerce the result to a single JSON object"),
                     QStringLiteral("The result contains %1 rows").arg(rows));
}

ApiResponse respond(const RestOperation& op, const PgResult& result) {
    const qint64 rows = result.value(0, 1).toLongLong();
    int status = op.status;
    // Column 2 is read only when the plan set this flag, because other statements need not return
    // it. Three rows with none inserted give 200; a single insert among them keeps the planned
    // status.
    if (op.allUpdatedIs200 && rows > 0 && result.value(0, 2).toLongLong() == 0)
        status = 200;

    ApiResponse response;
    response.status = status;
    if (op.body == RestOperation::Body::JsonText) {
        const QByteArray type = op.singular ? "application/vnd.pgrst.object+json; charset=utf-8"
                                            : "application/json; charset=utf-8";
        response.headers.append({"Content-Type", type});
        if (!op.headOnly)
            response.body = result.isNull(0, 0) ? QByteArray("null") : result.value(0, 0);
    }
    if (op.contentRange) {
        const QByteArray range = rows > 0 ? QByteArray::number(op.rangeStart) + '-' +
                                                QByteArray::number(op.rangeStart + rows - 1) + "/*"
                                          : QByteArray("*/*");
        response.headers.append({"Content-Range", range});
    }
    if (!op.preferenceApplied.isEmpty())
        response.headers.append(
            {"Preference-Applied", op.preferenceApplied.join(QStringLiteral(", ")).toUtf8()});
    return response;
}

} // namespace

RestService::RestService(const SchemaCache& schema)
    : schema_(schema) {}

ApiResponse RestService::handle(const ApiRequest& request, const RequestIdentity& identity,
                                PgConnection& db) const {
    const bool anonymous = identity.role == "anon";
    try {
        checkProfile(request);
        // The shared pointer keeps this snapshot alive through the whole request, even if a reload
        // replaces it meanwhile.
        const auto schema = schema_.current();
        const RestOperation op = planOperation(*schema, request);

        Transaction transaction(db, op.readOnly);
        const QByteArray timeout = schema->statementTimeouts.value(identity.role);
        // Must run inside the transaction and before the planned statement, since the settings
        // last only until it ends. An empty timeout is passed as NULL, which keeps the current
        // one.
        db.exec(identitySql, {identity.role, identity.claimsJson,
                              timeout.isEmpty() ? PgParam() : PgParam(timeout)});
        const PgResult result = db.exec(op.sql, op.params);
        const qint64 rows = result.value(0, 1).toLongLong();
        // A write that cannot answer with one object is undone (the destructor rolls back).
        if (op.singular && rows != 1)
            throw singularityError(rows);
        // Committing before the response is built means an error raised by COMMIT reaches the
        // client instead of a success status.
        transaction.commit();
        return respond(op, result);
    } catch (const RestError& error) {
        return error.toResponse();
    } catch (const PgError& error) {
        return RestError::fromDatabase(error, anonymous).toResponse();
    } catch (const std::exception& error) {
        return RestError(500, "PGRST000", QString::fromUtf8(error.what())).toResponse();
    }
}

} // namespace zestrel::backend
