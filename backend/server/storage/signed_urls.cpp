/*
 * Issues and checks the tokens that let a client fetch one stored object by URL. The same object
 * key goes into the path and the signed url claim, and verify compares that claim with the object
 * of the incoming request. Signing and checking share one Jwt and one clock, so tokens are judged
 * by the key and time source that made them.
 */
#include "storage/signed_urls.h"

#include "storage/storage_error.h"

#include <QDateTime>
#include <QJsonObject>

namespace zestrel::backend {

namespace {

const QString downloadScope = QStringLiteral("download");

} // namespace

SignedUrls::SignedUrls(Jwt jwt, Clock clock)
    : jwt_(std::move(jwt))
    , clock_(clock ? std::move(clock) : [] { return QDateTime::currentSecsSinceEpoch(); }) {}

QByteArray SignedUrls::token(const ObjectAddress& object, qint64 expiresInSeconds) const {
    // Read once, so that exp minus iat is exactly the lifetime: at 1000 with 60 seconds, iat is
    // 1000 and exp is 1060.
    const qint64 now = clock_();
    return jwt_.sign(QJsonObject{{QStringLiteral("url"), object.key()},
                                 {QStringLiteral("scope"), downloadScope},
                                 {QStringLiteral("iat"), now},
                                 {QStringLiteral("exp"), now + expiresInSeconds}});
}

QString SignedUrls::signedPath(const ObjectAddress& object, qint64 expiresInSeconds) const {
    // The path stays as the object is named: clients pass the whole URL through encodeURI.
    return QStringLiteral("/object/sign/") + object.key() + QStringLiteral("?token=") +
           QString::fromLatin1(token(object, expiresInSeconds));
}

void SignedUrls::verify(const QByteArray& token, const ObjectAddress& object) const {
    const Jwt::Verified verified = jwt_.verify(token, clock_());
    switch (verified.status) {
    case Jwt::Status::Valid:
        break;
    case Jwt::Status::Expired:
        throw StorageError::invalidJwt(QStringLiteral("\"exp\" claim timestamp check failed"));
    case Jwt::Status::BadSignature:
        throw StorageError::invalidJwt(QStringLiteral("signature verification failed"));
    case Jwt::Status::UnsupportedAlgorithm:
        throw StorageError::invalidJwt(QStringLiteral("invalid algorithm"));
    case Jwt::Status::Malformed:
        throw StorageError::invalidJwt(QStringLiteral("jwt malformed"));
    }
    // Older tokens carry no scope; an upload token is no download token.
    const QJsonValue scope = verified.claims.value(QStringLiteral("scope"));
    // A scope that is present but not a string reads as empty text here and is refused too.
    if ((!scope.isUndefined() && scope.toString() != downloadScope) ||
        verified.claims.contains(QStringLiteral("upsert")))
        throw StorageError::invalidJwt(QStringLiteral("invalid token scope"));
    // A missing url claim reads as empty text, so it fails unless the key is empty as well.
    if (verified.claims.value(QStringLiteral("url")).toString() != object.key())
        throw StorageError::invalidSignature();
}

} // namespace zestrel::backend
