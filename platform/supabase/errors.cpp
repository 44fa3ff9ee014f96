/*
 * Builds the exception types of the auth, REST and storage calls, each carrying its data twice: as
 * one readable line in what() and as separate fields. The describe helpers run while the
 * std::runtime_error base is initialised, before the parameters are moved into the members. The
 * auth subclasses all pass through the protected AuthError constructor, which takes the type name
 * that opens the line.
 */
#include "errors.h"

namespace zestrel::supabase {
namespace {

// Status 0 and an empty code count as unknown and are dropped. With kind "AuthError", message
// "No", status 400 and no code the text is "AuthError: No (Status 400)"; with status 0 as well,
// the brackets go too.
std::string describeAuth(const char* kind, const QString& message, int status,
                         const QString& code) {
    QStringList parts;
    if (status != 0)
        parts << QStringLiteral("Status %1").arg(status);
    if (!code.isEmpty())
        parts << QStringLiteral("Code %1").arg(code);
    QString text = QString::fromLatin1(kind) + QStringLiteral(": ") + message;
    if (!parts.isEmpty())
        text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text.toStdString();
}

// Here the code comes before the status, the reverse of the auth and storage texts.
std::string describeRest(const QString& message, const QString& code, const QString& details,
                         const QString& hint, int status) {
    QStringList parts;
    if (!code.isEmpty())
        parts << QStringLiteral("Code %1").arg(code);
    if (status != 0)
        parts << QStringLiteral("Status %1").arg(status);
    if (!details.isEmpty())
        parts << QStringLiteral("Details: %1").arg(details);
    if (!hint.isEmpty())
        parts << QStringLiteral("Hint: %1").arg(hint);
    QString text = QStringLiteral("PostgrestError: ") + message;
    if (!parts.isEmpty())
        text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text.toStdString();
}

std::string describeStorage(const QString& message, const QString& statusCode,
                            const QString& code) {
    QStringList parts;
    if (!statusCode.isEmpty())
        parts << QStringLiteral("Status %1").arg(statusCode);
    if (!code.isEmpty())
        parts << QStringLiteral("Code %1").arg(code);
    QString text = QStringLiteral("StorageError: ") + message;
    if (!parts.isEmpty())
        text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text.toStdString();
}

} // namespace

AuthError::AuthError(QString message, int status, QString code)
    : AuthError("AuthError", std::move(message), status, std::move(code)) {}

// The base must read message and code before the initialisers below move them away; C++
// initialises bases first, whatever order is written here.
AuthError::AuthError(const char* kind, QString message, int status, QString code)
    : std::runtime_error(describeAuth(kind, message, status, code))
    , message_(std::move(message))
    , status_(status)
    , code_(std::move(code)) {}

AuthRetryableError::AuthRetryableError(QString message, int status)
    : AuthError("AuthRetryableError", std::move(message), status, {}) {}

// Status and code are fixed here, not read from an answer, so status() is 400 even though no
// session was there to send.
AuthSessionMissingError::AuthSessionMissingError()
    : AuthError("AuthSessionMissingError", QStringLiteral("Auth session missing!"), 400,
                QStringLiteral("session_not_found")) {}

// The reasons are kept out of what(); a caller that wants to show them has to read reasons().
AuthWeakPasswordError::AuthWeakPasswordError(QString message, int status, QStringList reasons)
    : AuthError("AuthWeakPasswordError", std::move(message), status,
                QStringLiteral("weak_password"))
    , reasons_(std::move(reasons)) {}

PostgrestError::PostgrestError(QString message, QString code, QString details, QString hint,
                               int status)
    : std::runtime_error(describeRest(message, code, details, hint, status))
    , message_(std::move(message))
    , code_(std::move(code))
    , details_(std::move(details))
    , hint_(std::move(hint))
    , status_(status) {}

// The fallback is written twice because the base needs the text before statusCode_ exists; both
// copies must stay the same. With httpStatus 400 and statusCode "404" the text says 404 while
// httpStatus() stays 400; with an empty statusCode both say 400.
StorageError::StorageError(QString message, int httpStatus, QString statusCode, QString code)
    : std::runtime_error(describeStorage(
          message,
          statusCode.isEmpty() && httpStatus != 0 ? QString::number(httpStatus) : statusCode, code))
    , message_(std::move(message))
    , httpStatus_(httpStatus)
    , statusCode_(statusCode.isEmpty() && httpStatus != 0 ? QString::number(httpStatus)
                                                          : std::move(statusCode))
    , code_(std::move(code)) {}

} // namespace zestrel::supabase
