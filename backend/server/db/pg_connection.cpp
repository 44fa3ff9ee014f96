/*
 * Wraps libpq's connection, result and cancel handles in owning classes and turns failures into
 * PgError. exec() sends one statement with its parameters and hands the rows to a PgResult, while
 * execScript() sends plain SQL and keeps no result. Both accept only the "command ok" and "tuples
 * ok" states and report the rest through throwFromResult().
 */
#include "db/pg_connection.h"

#include <libpq-fe.h>

namespace zestrel::backend {

namespace {

QString field(const PGresult* result, int code) {
    const char* value = PQresultErrorField(result, code);
    return value ? QString::fromUtf8(value) : QString();
}

[[noreturn]] void throwFromResult(const PGresult* result, const PGconn* conn) {
    // Without a result there are no server fields to read, so the text comes from the connection
    // and the code for a connection failure is set here.
    if (!result)
        throw PgError("08006", QString::fromUtf8(PQerrorMessage(conn)).trimmed());
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    // Errors that libpq raises itself may carry no SQLSTATE; XX000, internal error, stands in.
    throw PgError(state ? QByteArray(state) : QByteArray("XX000"),
                  field(result, PG_DIAG_MESSAGE_PRIMARY), field(result, PG_DIAG_MESSAGE_DETAIL),
                  field(result, PG_DIAG_MESSAGE_HINT));
}

} // namespace

// The base class is initialised first, so it copies the message before message_ takes it by move.
PgError::PgError(QByteArray sqlState, QString message, QString detail, QString hint)
    : std::runtime_error(message.toStdString())
    , sqlState_(std::move(sqlState))
    , message_(std::move(message))
    , detail_(std::move(detail))
    , hint_(std::move(hint)) {}

PgResult::PgResult(pg_result* result)
    : result_(result) {}

PgResult::~PgResult() {
    if (result_)
        PQclear(result_);
}

PgResult::PgResult(PgResult&& other) noexcept
    : result_(other.result_) {
    // Leaves one owner, so the handle is cleared once.
    other.result_ = nullptr;
}

PgResult& PgResult::operator=(PgResult&& other) noexcept {
    // On self-assignment the result would otherwise be cleared and then kept.
    if (this != &other) {
        if (result_)
            PQclear(result_);
        result_ = other.result_;
        other.result_ = nullptr;
    }
    return *this;
}

int PgResult::rows() const {
    return PQntuples(result_);
}
int PgResult::columns() const {
    return PQnfields(result_);
}
QByteArray PgResult::columnName(int column) const {
    return PQfname(result_, column);
}
bool PgResult::isNull(int row, int column) const {
    return PQgetisnull(result_, row, column);
}

QByteArray PgResult::value(int row, int column) const {
    // Copies the bytes, so the value outlives the result. NULL and an empty string look the same
    // here; isNull() tells them apart.
    return QByteArray(PQgetvalue(result_, row, column), PQgetlength(result_, row, column));
}

int PgResult::affectedRows() const {
    // libpq gives the count as text, "3" after an UPDATE of three rows and "" after a BEGIN, which
    // counts as 0.
    const char* tuples = PQcmdTuples(result_);
    return tuples && *tuples ? atoi(tuples) : 0;
}

PgCanceller::PgCanceller(pg_cancel* cancel)
    : cancel_(cancel) {}

PgCanceller::~PgCanceller() {
    if (cancel_)
        PQfreeCancel(cancel_);
}

bool PgCanceller::cancel() {
    char error[256];
    // A 1 from PQcancel means the request was sent, not that the statement stopped; that shows as
    // an error in the thread running it.
    return cancel_ && PQcancel(cancel_, error, sizeof error) == 1;
}

std::unique_ptr<PgCanceller> PgConnection::canceller() const {
    // PQgetCancel copies what it needs from the connection, which is why another thread can use
    // the canceller. With a null handle cancel() returns false.
    return std::make_unique<PgCanceller>(conn_ ? PQgetCancel(conn_) : nullptr);
}

PgConnection::PgConnection(const QByteArray& conninfo)
    : conn_(PQconnectdb(conninfo.constData())) {
    if (PQstatus(conn_) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
        // The destructor does not run when a constructor throws, so the handle is freed here,
        // after its message was copied.
        PQfinish(conn_);
        conn_ = nullptr;
        throw PgError("08001", message);
    }
    PQsetClientEncoding(conn_, "UTF8");
}

PgConnection::~PgConnection() {
    if (conn_)
        PQfinish(conn_);
}

bool PgConnection::isOk() const {
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

PgResult PgConnection::exec(const QByteArray& sql, const std::vector<PgParam>& params) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const auto& param : params) {
        // The pointers lead into `params`, which outlives the call. A null pointer sends SQL NULL,
        // while an empty QByteArray stays an empty string.
        values.push_back(param ? param->constData() : nullptr);
        lengths.push_back(param ? int(param->size()) : 0);
    }
    // The null type list leaves the parameter types to the server; the null formats and the final
    // 0 choose text both ways.
    PGresult* result = PQexecParams(conn_, sql.constData(), int(params.size()), nullptr,
                                    values.data(), lengths.data(), nullptr, 0);
    const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // Frees the result while the exception leaves, after throwFromResult() has copied its
        // fields.
        PgResult owner(result);
        throwFromResult(result, conn_);
    }
    return PgResult(result);
}

void PgConnection::execScript(const QByteArray& sql) {
    // PQexec runs the whole string as one transaction unless it holds its own BEGIN or COMMIT,
    // stops at the first error and returns only the last result.
    PGresult* result = PQexec(conn_, sql.constData());
    PgResult owner(result);
    const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throwFromResult(result, conn_);
}

QByteArray PgConnection::quoteIdentifier(const QByteArray& name) {
    QByteArray quoted = "\"";
    for (char c : name) {
        // A quote inside the name is doubled: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace zestrel::backend
