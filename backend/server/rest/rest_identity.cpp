/*
 * Turns the Authorization header of a REST request into the identity it runs under, or throws a
 * 401 RestError. resolve() sorts out requests without a Bearer credential first, then has jwt_
 * check the token against the clock, and last reads role, user and session from the verified
 * claims. Token failures pass through jwtError(), so they share one shape and the WWW-Authenticate
 * header.
 */
#include "rest/rest_identity.h"

#include "rest/rest_error.h"

#include <QDateTime>
#include <QJsonDocument>

namespace zestrel::backend {

namespace {

// The message is placed between double quotes in the header as it is, so it must not contain a
// double quote itself.
RestError jwtError(const QByteArray& code, const QString& message) {
    RestError error(401, code, message);
    error.withHeader("WWW-Authenticate", "Bearer error=\"invalid_token\", error_description=\"" +
                                             message.toUtf8() + "\"");
    return error;
}

QString failureMessage(const QByteArray& token, Jwt::Status status) {
    switch (status) {
    case Jwt::Status::UnsupportedAlgorithm:
        return QStringLiteral("Wrong or unsupported encoding algorithm");
    case Jwt::Status::BadSignature:
        return QStringLiteral("No suitable key or wrong key type");
    default:
        break;
    }
    // Three parts have two dots between them: "a.b" has one dot, so the client reads "got 2". A
    // token of the right shape falls through to the general message.
    const qsizetype parts = token.count('.') + 1;
    if (parts != 3)
        return QStringLiteral("Expected 3 parts in JWT; got %1").arg(parts);
    return QStringLiteral("JWT cryptographic operation failed");
}

} // namespace

RestError RestIdentity::sessionEnded() {
    return jwtError("PGRST301",
                    QStringLiteral("Session from session_id claim in JWT does not exist"));
}

RestIdentity::RestIdentity(Jwt jwt, Clock clock)
    : jwt_(std::move(jwt))
    , clock_(clock ? std::move(clock) : [] { return QDateTime::currentSecsSinceEpoch(); }) {}

RequestIdentity RestIdentity::resolve(const ApiRequest& request) const {
    const QByteArray authorization = request.header("authorization").trimmed();
    RequestIdentity identity;
    // Only a Bearer credential carries a token; any other scheme is no token at all.
    const qsizetype space = authorization.indexOf(' ');
    const QByteArray scheme = (space < 0 ? authorization : authorization.left(space)).toLower();
    if (scheme != "bearer") {
        identity.claimsJson = R"({"role":"anon"})";
        return identity;
    }
    // Six is the length of "bearer"; the trim takes the space after it. A header of just "Bearer"
    // leaves an empty token and is refused, not treated as anon.
    const QByteArray token = authorization.mid(6).trimmed();
    if (token.isEmpty())
        throw jwtError("PGRST301", QStringLiteral("Empty JWT is sent in Authorization header"));

    const Jwt::Verified verified = jwt_.verify(token, clock_());
    if (verified.status == Jwt::Status::Expired)
        throw jwtError("PGRST303", QStringLiteral("JWT expired"));
    if (verified.status != Jwt::Status::Valid)
        throw jwtError("PGRST301", failureMessage(token, verified.status));

    QJsonObject claims = verified.claims;
    const QJsonValue role = claims.value(QStringLiteral("role"));
    if (role.isUndefined() || role.isNull()) {
        claims.insert(QStringLiteral("role"), QStringLiteral("anon"));
    } else if (!role.isString() ||
               !QStringList{QStringLiteral("anon"), QStringLiteral("authenticated"),
                            QStringLiteral("service_role")}
                    .contains(role.toString())) {
        throw jwtError("PGRST301", QStringLiteral("JWT role is not allowed"));
    }
    // Read back from claims, not from the value tested above, so a role filled in as anon is seen
    // here and in claimsJson alike.
    identity.role = claims.value(QStringLiteral("role")).toString().toUtf8();
    identity.claimsJson = QJsonDocument(claims).toJson(QJsonDocument::Compact);
    const QJsonValue sub = claims.value(QStringLiteral("sub"));
    identity.userId = sub.isString() ? sub.toString() : QString();
    identity.sessionId = claims.value(QStringLiteral("session_id")).toString();
    return identity;
}

} // namespace zestrel::backend
