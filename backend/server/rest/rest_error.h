#pragma once

#include "core/api_types.h"

#include <QJsonValue>
#include <QString>
#include <stdexcept>

namespace zestrel::backend {

class PgError;

// A request the REST service refuses, in the shape its clients expect:
// an HTTP status and a body {code, details, hint, message}.
class RestError : public std::runtime_error {
public:
    RestError(int status, QByteArray code, QString message, QJsonValue details = QJsonValue::Null,
              QJsonValue hint = QJsonValue::Null);

    // The status a database error answers with; insufficient privilege depends on whether
    // the caller was anonymous (401) or signed in (403).
    static RestError fromDatabase(const PgError& error, bool anonymous);
    static int statusForSqlState(const QByteArray& sqlState, bool anonymous);

    RestError& withHeader(QByteArray name, QByteArray value);

    int status() const { return status_; }
    const QByteArray& code() const { return code_; }
    const QString& message() const { return message_; }
    const QJsonValue& details() const { return details_; }
    const QJsonValue& hint() const { return hint_; }

    ApiResponse toResponse() const;

private:
    int status_;
    QByteArray code_;
    QString message_;
    QJsonValue details_;
    QJsonValue hint_;
    QList<QPair<QByteArray, QByteArray>> headers_;
};

} // namespace zestrel::backend
