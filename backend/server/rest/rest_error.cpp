/*
 * Turns a failure, either raised by the REST code or reported by PostgreSQL, into an HTTP answer
 * with a JSON body. Database errors enter through fromDatabase, which derives the status from the
 * SQLSTATE and keeps that SQLSTATE as the body's code. Headers added before toResponse is called
 * travel with the answer; the object itself stays unchanged by that call.
 */
#include "rest/rest_error.h"

#include "db/pg_connection.h"

#include <QJsonObject>

namespace zestrel::backend {

namespace {

// An empty detail or hint becomes JSON null, so the body never carries "" for these two.
QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

RestError::RestError(int status, QByteArray code, QString message, QJsonValue details,
                     QJsonValue hint)
    : std::runtime_error(message.toStdString())
    , status_(status)
    , code_(std::move(code))
    , message_(std::move(message))
    , details_(std::move(details))
    , hint_(std::move(hint)) {}

// Exact codes must be tested before the two-character classes, because several differ from their
// class: 53400 gives 500 while the rest of 53 gives 503, and 57P01 gives 503 while the rest of 57
// gives 500.
int RestError::statusForSqlState(const QByteArray& state, bool anonymous) {
    if (state == "42501")
        return anonymous ? 401 : 403;
    if (state == "23503" || state == "23505")
        return 409;
    if (state == "25006")
        return 405;
    if (state == "P0001")
        return 400;
    if (state == "42883" || state == "42P01")
        return 404;
    if (state == "42P17" || state == "53400" || state == "57P01")
        return state == "57P01" ? 503 : 500;
    if (state.startsWith("PT")) {
        // RAISE … USING ERRCODE = 'PTxyz' chooses the status itself.
        bool ok = false;
        const int status = state.mid(2).toInt(&ok);
        // PT404 answers 404; PT999 is out of range and PTabc is no number, so both answer 500.
        return ok && status >= 100 && status <= 599 ? status : 500;
    }
    const QByteArray cls = state.left(2);
    if (cls == "08" || cls == "53")
        return 503;
    if (cls == "0L" || cls == "0P" || cls == "28")
        return 403;
    if (cls == "54")
        return 413;
    static const QList<QByteArray> serverSide = {"09", "25", "2D", "38", "39", "3B", "40",
                                                 "55", "57", "58", "F0", "HV", "P0", "XX"};
    if (serverSide.contains(cls))
        return 500;
    // Whatever no rule above claims counts as the request's fault, such as 23502 or an empty
    // state.
    return 400;
}

RestError RestError::fromDatabase(const PgError& error, bool anonymous) {
    return RestError(statusForSqlState(error.sqlState(), anonymous), error.sqlState(),
                     error.message(), textOrNull(error.detail()), textOrNull(error.hint()));
}

RestError& RestError::withHeader(QByteArray name, QByteArray value) {
    // Appends without replacing, so a name given twice is kept twice; the returned reference
    // allows chaining.
    headers_.append({std::move(name), std::move(value)});
    return *this;
}

ApiResponse RestError::toResponse() const {
    const QJsonObject body{{QStringLiteral("code"), QString::fromLatin1(code_)},
                           {QStringLiteral("details"), details_},
                           {QStringLiteral("hint"), hint_},
                           {QStringLiteral("message"), message_}};
    ApiResponse response = ApiResponse::json(status_, body);
    response.headers.append(headers_);
    return response;
}

} // namespace zestrel::backend
