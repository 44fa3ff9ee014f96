#pragma once

#include "core/api_types.h"

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace zestrel::backend {

// A storage request refused in the shape storage clients expect: the HTTP status is 400 for
// every client mistake and the meaning travels as a string in the body,
// {"statusCode":"404","code":"NoSuchKey","error":"not_found","message":"Object not found"}.
class StorageError : public std::runtime_error {
public:
    StorageError(QByteArray statusCode, QByteArray code, QString error, QString message,
                 int httpStatus = 400);

    static StorageError noSuchKey();
    static StorageError noSuchBucket();
    static StorageError keyAlreadyExists();
    static StorageError accessDenied(QString message);
    static StorageError entityTooLarge();
    static StorageError invalidMimeType(const QString& mimeType);
    static StorageError invalidKey(const QString& key);
    static StorageError invalidBucketName(const QString& bucket);
    static StorageError invalidJwt(QString message);
    static StorageError invalidSignature();
    static StorageError invalidRequest(QString message);
    static StorageError missingAuthorization();
    static StorageError routeNotFound(const QByteArray& method, const QString& path);
    static StorageError internal(QString message);

    int httpStatus() const { return httpStatus_; }
    const QByteArray& statusCode() const { return statusCode_; }
    const QByteArray& code() const { return code_; }
    const QString& message() const { return message_; }

    ApiResponse toResponse() const;

private:
    QByteArray statusCode_;
    QByteArray code_;
    QString error_;
    QString message_;
    int httpStatus_;
};

} // namespace zestrel::backend
