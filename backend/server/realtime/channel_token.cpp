/*
 * Turns a channel's JWT into the identity used for it, or throws TokenRejected with a text for the
 * client. Signature and expiry are checked by Jwt::verify; this code maps each failure to a
 * message, then checks the role and copies the claims.
 */
#include "realtime/channel_token.h"

#include "realtime/table_catalog.h"

#include <QJsonDocument>

namespace zestrel::backend {

ChannelIdentity verifyChannelToken(const Jwt& jwt, const QByteArray& token, qint64 now) {
    const Jwt::Verified verified = jwt.verify(token, now);
    // Every status but Valid throws, so the code below works on verified claims.
    switch (verified.status) {
    case Jwt::Status::Valid:
        break;
    case Jwt::Status::Expired: {
        // With exp 1000 and now 1042 the text says 42 seconds; both are in Unix seconds.
        const auto exp = qint64(verified.claims.value(QStringLiteral("exp")).toDouble());
        throw TokenRejected("Token has expired " + std::to_string(now - exp) + " seconds ago");
    }
    case Jwt::Status::BadSignature:
        throw TokenRejected("Failed to validate JWT signature");
    case Jwt::Status::Malformed:
        // The signature held, so only "exp" was missing.
        if (!verified.claims.isEmpty())
            throw TokenRejected("Fields `role` and `exp` are required in JWT");
        throw TokenRejected("The token provided is not a valid JWT");
    case Jwt::Status::UnsupportedAlgorithm:
        throw TokenRejected("The token provided is not a valid JWT");
    }
    const QJsonValue role = verified.claims.value(QStringLiteral("role"));
    if (!role.isString())
        throw TokenRejected("Fields `role` and `exp` are required in JWT");
    ChannelIdentity identity;
    identity.role = role.toString().toStdString();
    // A valid signature is not enough: a role that isApiRole does not accept is refused.
    if (!isApiRole(identity.role))
        throw TokenRejected("JWT role is not allowed");
    identity.claimsJson =
        QJsonDocument(verified.claims).toJson(QJsonDocument::Compact).toStdString();
    // A missing or non-string "sub" or "session_id" becomes an empty string and does not reject
    // the token.
    identity.subject = verified.claims.value(QStringLiteral("sub")).toString().toStdString();
    identity.sessionId =
        verified.claims.value(QStringLiteral("session_id")).toString().toStdString();
    identity.token = token;
    identity.expiresAt = qint64(verified.claims.value(QStringLiteral("exp")).toDouble());
    return identity;
}

} // namespace zestrel::backend
