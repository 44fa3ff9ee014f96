#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace zestrel::supabase {

// The auth service refused a request, or a request needed a session that is not there.
// what() reads "AuthError: <message> (Status <status>, Code <code>)"; parts that are unknown
// are left out, so it reads well after a prefix such as "Anmeldung fehlgeschlagen: ".
class AuthError : public std::runtime_error {
public:
    AuthError(QString message, int status, QString code = {});

    const QString& message() const { return message_; }
    // HTTP status of the answer; 0 when there was none.
    int status() const { return status_; }
    // The server's error code ("invalid_credentials"); empty when it sent none.
    const QString& code() const { return code_; }

protected:
    AuthError(const char* kind, QString message, int status, QString code);

private:
    QString message_;
    int status_;
    QString code_;
};

// The auth service could not be reached or answered with a server failure (5xx), or the HTTP
// client failed in between. Such a failure says nothing about the credentials: a stored session
// survives it. The message is the text form of the underlying failure.
class AuthRetryableError : public AuthError {
public:
    AuthRetryableError(QString message, int status);
};

// An operation that acts for the user was called without a session.
class AuthSessionMissingError : public AuthError {
public:
    AuthSessionMissingError();
};

// Sign-up or password change refused because of the password policy.
class AuthWeakPasswordError : public AuthError {
public:
    AuthWeakPasswordError(QString message, int status, QStringList reasons);
    // "length", "characters", "pwned"
    const QStringList& reasons() const { return reasons_; }

private:
    QStringList reasons_;
};

// A REST request (table query or remote procedure) failed at the backend.
// what() reads "PostgrestError: <message> (Code <code>, Status <status>, Details: <details>,
// Hint: <hint>)"; absent parts are left out.
class PostgrestError : public std::runtime_error {
public:
    PostgrestError(QString message, QString code, QString details, QString hint, int status);

    const QString& message() const { return message_; }
    // SQLSTATE ("42501") or PostgREST code ("PGRST116"); empty when the body had none.
    const QString& code() const { return code_; }
    // Empty when the backend sent null; non-text values arrive as their JSON text.
    const QString& details() const { return details_; }
    const QString& hint() const { return hint_; }
    int status() const { return status_; }

private:
    QString message_;
    QString code_;
    QString details_;
    QString hint_;
    int status_;
};

// A storage request failed at the backend. what() reads "StorageError: <message> (Status
// <status>, Code <code>)", with the storage's own status ("404") where it sent one, since it
// answers most refusals with HTTP 400; absent parts are left out.
class StorageError : public std::runtime_error {
public:
    StorageError(QString message, int httpStatus, QString statusCode = {}, QString code = {});

    const QString& message() const { return message_; }
    // HTTP status of the answer.
    int httpStatus() const { return httpStatus_; }
    // The status the storage means ("404", "403", "413"): the body's statusCode, else the HTTP
    // status as text.
    const QString& statusCode() const { return statusCode_; }
    // The storage's error code ("NoSuchKey", "EntityTooLarge"); empty when it sent none.
    const QString& code() const { return code_; }

private:
    QString message_;
    int httpStatus_;
    QString statusCode_;
    QString code_;
};

} // namespace zestrel::supabase
