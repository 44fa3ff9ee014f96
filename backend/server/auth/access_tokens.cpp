/*
 * Turns a user and session record into a signed token, and an Authorization header back into the
 * two ids it names. Both directions use the one Jwt object built from the secret and take the time
 * as `now`, in seconds, so the caller has to feed them from the same clock. No database is asked:
 * verify() judges the token alone, and its refusals leave as AuthError.
 */
#include "auth/access_tokens.h"

#include "auth/auth_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace zestrel::backend {

namespace {

// Goes through text because the two JSON libraries share no type. Metadata that is not an object,
// such as null, comes out as an empty object.
QJsonObject toQt(const nlohmann::ordered_json& object) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(object.dump())).object();
}

// Comparing the text with its own round trip pins the form: fromString() also takes "{...}", which
// then fails against the text without braces. Upper case passes, the nil UUID does not.
bool isUuid(const QString& text) {
    const QUuid uuid = QUuid::fromString(text);
    return !uuid.isNull() && uuid.toString(QUuid::WithoutBraces) == text.toLower();
}

[[noreturn]] void badJwt(const char* detail) {
    throw AuthError(403, "bad_jwt",
                    QStringLiteral("invalid JWT: unable to parse or verify signature, ") +
                        QLatin1String(detail));
}

} // namespace

AccessTokens::AccessTokens(QByteArray secret, QString issuer, int lifetimeSeconds)
    : jwt_(std::move(secret))
    , issuer_(std::move(issuer))
    , lifetimeSeconds_(lifetimeSeconds) {}

AccessTokens::Issued AccessTokens::issue(const UserRecord& user, const SessionRecord& session,
                                         qint64 now) const {
    // With a lifetime of 3600, `now` 1000 gives 4600. The same number is returned beside the
    // token, so the response and the claim agree.
    const qint64 exp = now + lifetimeSeconds_;
    QJsonObject claims;
    claims.insert(QStringLiteral("iss"), issuer_);
    claims.insert(QStringLiteral("sub"), user.id);
    claims.insert(QStringLiteral("aud"),
                  user.aud.isEmpty() ? QStringLiteral("authenticated") : user.aud);
    claims.insert(QStringLiteral("exp"), exp);
    claims.insert(QStringLiteral("iat"), now);
    claims.insert(QStringLiteral("email"), user.email);
    claims.insert(QStringLiteral("phone"), QString());
    claims.insert(QStringLiteral("app_metadata"), toQt(user.appMetadata));
    claims.insert(QStringLiteral("user_metadata"), toQt(user.userMetadata));
    claims.insert(QStringLiteral("role"),
                  user.role.isEmpty() ? QStringLiteral("authenticated") : user.role);
    claims.insert(QStringLiteral("aal"), QStringLiteral("aal1"));
    // The timestamp is the session's creation, not `now`, so a token issued later for the same
    // session still names its start.
    claims.insert(QStringLiteral("amr"),
                  QJsonArray{QJsonObject{{QStringLiteral("method"), QStringLiteral("password")},
                                         {QStringLiteral("timestamp"), session.createdAt}}});
    claims.insert(QStringLiteral("session_id"), session.id);
    claims.insert(QStringLiteral("is_anonymous"), false);
    return {jwt_.sign(claims), exp};
}

AccessTokens::Bearer AccessTokens::verify(const QByteArray& authorizationHeader, qint64 now) const {
    const QByteArray header = authorizationHeader.trimmed();
    // "Bearer " is 7 bytes long. On a shorter header mid() gives an empty array, so cutting before
    // the length check below does no harm.
    const QByteArray token = header.mid(7).trimmed();
    if (header.size() <= 7 || header.left(7).toLower() != "bearer " || token.isEmpty())
        throw AuthError(401, "no_authorization",
                        QStringLiteral("This endpoint requires a valid Bearer token"));
    const Jwt::Verified verified = jwt_.verify(token, now);
    // The failing cases need no break, since badJwt() never returns; claims are read only after
    // Valid.
    switch (verified.status) {
    case Jwt::Status::Valid:
        break;
    case Jwt::Status::Malformed:
        badJwt("token is malformed");
    case Jwt::Status::UnsupportedAlgorithm:
        badJwt("token is unverifiable: signing method must be HS256");
    case Jwt::Status::BadSignature:
        badJwt("token signature is invalid");
    case Jwt::Status::Expired:
        badJwt("token has invalid claims: token is expired");
    }
    const QJsonValue sub = verified.claims.value(QStringLiteral("sub"));
    if (!sub.isString() || sub.toString().isEmpty())
        throw AuthError(403, "bad_jwt", QStringLiteral("invalid claim: missing sub claim"));
    if (!isUuid(sub.toString()))
        throw AuthError(400, "bad_jwt", QStringLiteral("invalid claim: sub claim must be a UUID"));
    // Every token this server issues names its session; one without could never be signed out.
    const QJsonValue sessionId = verified.claims.value(QStringLiteral("session_id"));
    if (!sessionId.isString())
        throw AuthError(403, "session_not_found",
                        QStringLiteral("Session from session_id claim in JWT does not exist"));
    if (!isUuid(sessionId.toString()))
        throw AuthError(400, "bad_jwt",
                        QStringLiteral("invalid claim: session_id claim must be a UUID"));
    // isUuid() let upper case through; from here on both ids have one spelling.
    return {sub.toString().toLower(), sessionId.toString().toLower()};
}

} // namespace zestrel::backend
