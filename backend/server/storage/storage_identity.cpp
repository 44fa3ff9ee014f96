/*
 * Turns the Authorization header of a request into the identity its database work runs under. The
 * header is split into scheme and token, the token is verified against the current time, and the
 * role is narrowed to three known names before the claims are copied out. A step that fails throws
 * a StorageError, so a returned identity has passed them all.
 */
#include "storage/storage_identity.h"

#include "storage/storage_error.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace zestrel::backend {

namespace {

// Meant for a status other than Valid: the default branch would call that one malformed too.
QString refusal(Jwt::Status status) {
    switch (status) {
    case Jwt::Status::Expired:
        return QStringLiteral("\"exp\" claim timestamp check failed");
    case Jwt::Status::BadSignature:
        return QStringLiteral("signature verification failed");
    case Jwt::Status::UnsupportedAlgorithm:
        return QStringLiteral("invalid algorithm");
    default:
        return QStringLiteral("jwt malformed");
    }
}

} // namespace

StorageIdentity::StorageIdentity(Jwt jwt, Clock clock)
    : jwt_(std::move(jwt))
    , clock_(clock ? std::move(clock) : [] { return QDateTime::currentSecsSinceEpoch(); }) {}

RequestIdentity StorageIdentity::resolve(const ApiRequest& request) const {
    const QByteArray authorization = request.header("authorization").trimmed();
    if (authorization.isEmpty())
        throw StorageError::missingAuthorization();
    // "Bearer abc" splits at index 6 into "bearer" and "abc". Without a space the token stays
    // empty and the request is refused below.
    const qsizetype space = authorization.indexOf(' ');
    const QByteArray scheme = (space < 0 ? authorization : authorization.left(space)).toLower();
    const QByteArray token = space < 0 ? QByteArray() : authorization.mid(space + 1).trimmed();
    if (scheme != "bearer" || token.isEmpty())
        throw StorageError::accessDenied(QStringLiteral("jwt must be provided"));

    const Jwt::Verified verified = jwt_.verify(token, clock_());
    if (verified.status != Jwt::Status::Valid)
        throw StorageError::accessDenied(refusal(verified.status));
    QJsonObject claims = verified.claims;
    const QJsonValue roleClaim = claims.value(QStringLiteral("role"));
    const QString role = roleClaim.toString(QStringLiteral("anon"));
    // toString turns a role of the wrong type, such as 5, into "anon", so the type is checked
    // separately. Only a missing or null role may fall back to anon.
    if ((!roleClaim.isUndefined() && !roleClaim.isNull() && !roleClaim.isString()) ||
        (role != u"anon" && role != u"authenticated" && role != u"service_role"))
        throw StorageError::accessDenied(QStringLiteral("role is not allowed"));
    // Has to precede the serialisation below, so that claimsJson names the same role as
    // identity.role even when the token had none.
    claims.insert(QStringLiteral("role"), role);

    RequestIdentity identity;
    identity.role = role.toUtf8();
    identity.claimsJson = QJsonDocument(claims).toJson(QJsonDocument::Compact);
    identity.userId = claims.value(QStringLiteral("sub")).toString();
    identity.sessionId = claims.value(QStringLiteral("session_id")).toString();
    return identity;
}

} // namespace zestrel::backend
