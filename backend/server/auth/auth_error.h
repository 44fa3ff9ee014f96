#pragma once

#include "core/api_types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace zestrel::backend {

// An expected failure of an auth request; becomes the error body the clients understand.
class AuthError : public std::runtime_error {
public:
    AuthError(int status, QByteArray code, QString message);
    // The older OAuth form {"error", "error_description"} a few token-endpoint failures keep.
    static AuthError oauth(int status, QByteArray error, QString description);
    static AuthError weakPassword(QString message, QStringList reasons);

    int status() const { return status_; }
    const QByteArray& code() const { return code_; }
    const QString& message() const { return message_; }

    // `versioned`: the request asked for the 2024-01-01 error format.
    ApiResponse toResponse(bool versioned) const;

private:
    int status_;
    QByteArray code_;
    QString message_;
    QStringList weakPasswordReasons_;
    bool oauth_ = false;
};

} // namespace zestrel::backend
