/*
 * Builds the refusals of the storage API and turns them into JSON answers. The factories fix the
 * strings of each case, so code that throws picks a case and adds at most a detail such as the
 * key. toResponse() then writes four strings into the body and uses the separate numeric status
 * for HTTP.
 */
#include "storage/storage_error.h"

#include <QJsonObject>

namespace zestrel::backend {

// The base class is initialised first and copies the text, so message is still whole there; the
// move into message_ comes after it.
StorageError::StorageError(QByteArray statusCode, QByteArray code, QString error, QString message,
                           int httpStatus)
    : std::runtime_error(message.toStdString())
    , statusCode_(std::move(statusCode))
    , code_(std::move(code))
    , error_(std::move(error))
    , message_(std::move(message))
    , httpStatus_(httpStatus) {}

// The "404" is only body text. Without a fifth argument the HTTP status stays at the default 400,
// as in most factories here.
StorageError StorageError::noSuchKey() {
    return {"404", "NoSuchKey", QStringLiteral("not_found"), QStringLiteral("Object not found")};
}

StorageError StorageError::noSuchBucket() {
    return {"404", "NoSuchBucket", QStringLiteral("Bucket not found"),
            QStringLiteral("Bucket not found")};
}

StorageError StorageError::keyAlreadyExists() {
    return {"409", "KeyAlreadyExists", QStringLiteral("Duplicate"),
            QStringLiteral("The resource already exists")};
}

StorageError StorageError::accessDenied(QString message) {
    return {"403", "AccessDenied", QStringLiteral("Unauthorized"), std::move(message)};
}

StorageError StorageError::entityTooLarge() {
    return {"413", "EntityTooLarge", QStringLiteral("Payload too large"),
            QStringLiteral("The object exceeded the maximum allowed size")};
}

StorageError StorageError::invalidMimeType(const QString& mimeType) {
    return {"415", "InvalidMimeType", QStringLiteral("invalid_mime_type"),
            QStringLiteral("mime type %1 is not supported").arg(mimeType)};
}

// The refused key is echoed as received: "a//b" gives "Invalid key: a//b".
StorageError StorageError::invalidKey(const QString& key) {
    return {"400", "InvalidKey", QStringLiteral("InvalidKey"),
            QStringLiteral("Invalid key: %1").arg(key)};
}

StorageError StorageError::invalidBucketName(const QString& bucket) {
    return {"400", "InvalidBucketName", QStringLiteral("InvalidBucketName"),
            QStringLiteral("Bucket name invalid: %1").arg(bucket)};
}

StorageError StorageError::invalidJwt(QString message) {
    return {"400", "InvalidJWT", QStringLiteral("InvalidJWT"), std::move(message)};
}

StorageError StorageError::invalidSignature() {
    return {"400", "InvalidSignature", QStringLiteral("InvalidSignature"),
            QStringLiteral("Invalid signature")};
}

StorageError StorageError::invalidRequest(QString message) {
    return {"400", "InvalidRequest", QStringLiteral("Bad Request"), std::move(message)};
}

// Has the same code as invalidRequest(); only the error text, "Error" instead of "Bad Request",
// and the message tell them apart.
StorageError StorageError::missingAuthorization() {
    return {"400", "InvalidRequest", QStringLiteral("Error"),
            QStringLiteral("headers must have required property 'authorization'")};
}

StorageError StorageError::routeNotFound(const QByteArray& method, const QString& path) {
    // Passing both values to one arg() call fills them in a single pass, so a path that itself
    // contains "%2" is left alone. The explicit 404 makes the HTTP status agree with the body.
    return {"404", "NotFound", QStringLiteral("Not Found"),
            QStringLiteral("Route %1:%2 not found").arg(QString::fromLatin1(method), path), 404};
}

// Sent with HTTP 500, so callers that look at the status can tell a server failure from a refusal.
StorageError StorageError::internal(QString message) {
    return {"500", "InternalError", QStringLiteral("internal"), std::move(message), 500};
}

ApiResponse StorageError::toResponse() const {
    // statusCode goes out as a string, and may differ from the HTTP status: noSuchKey() sends
    // "404" in the body of a 400.
    const QJsonObject body{{QStringLiteral("statusCode"), QString::fromLatin1(statusCode_)},
                           {QStringLiteral("code"), QString::fromLatin1(code_)},
                           {QStringLiteral("error"), error_},
                           {QStringLiteral("message"), message_}};
    return ApiResponse::json(httpStatus_, body);
}

} // namespace zestrel::backend
