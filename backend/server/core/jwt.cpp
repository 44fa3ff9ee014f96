/*
 * Builds and checks three-part tokens: base64url header, payload and HMAC-SHA256 tag, joined by
 * dots. sign() and verify() both get the tag from hmac() over the encoded text, so they agree only
 * with the same secret and encoding options. verify() checks form, algorithm, signature and expiry
 * in that order, and the first check that fails decides the status.
 */
#include "core/jwt.h"

#include "core/constant_time.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace zestrel::backend {

namespace {

constexpr auto base64UrlOptions = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray hmac(const QByteArray& data, const QByteArray& key) {
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256)
        .toBase64(base64UrlOptions);
}

// Gives nullopt for a stray non-base64url character, for broken JSON and for valid JSON that is
// not an object, such as an array.
std::optional<QJsonObject> decodeObject(const QByteArray& part) {
    const auto decoded = QByteArray::fromBase64Encoding(
        part, base64UrlOptions | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

Jwt::Jwt(QByteArray secret)
    : secret_(std::move(secret)) {}

QByteArray Jwt::sign(const QJsonObject& claims) const {
    const QByteArray header =
        QByteArrayLiteral(R"({"alg":"HS256","typ":"JWT"})").toBase64(base64UrlOptions);
    const QByteArray payload =
        QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(base64UrlOptions);
    const QByteArray signingInput = header + '.' + payload;
    return signingInput + '.' + hmac(signingInput, secret_);
}

Jwt::Verified Jwt::verify(const QByteArray& token, qint64 now) const {
    Verified result;
    const auto parts = token.split('.');
    // An empty third part passes here and ends as BadSignature below, since its length differs
    // from the tag's.
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty())
        return result;
    const auto header = decodeObject(parts[0]);
    const auto claims = decodeObject(parts[1]);
    if (!header || !claims)
        return result;
    if (header->value(QStringLiteral("alg")).toString() != QStringLiteral("HS256")) {
        result.status = Status::UnsupportedAlgorithm;
        return result;
    }
    // The tag covers the parts exactly as received; JSON serialised again could differ in its
    // bytes.
    if (!constantTimeEquals(hmac(parts[0] + '.' + parts[1], secret_), parts[2])) {
        result.status = Status::BadSignature;
        return result;
    }
    result.claims = *claims;
    const auto exp = claims->value(QStringLiteral("exp"));
    // A missing "exp" reads as undefined, not as a number, so it lands here too.
    if (!exp.isDouble()) {
        result.status = Status::Malformed;
        return result;
    }
    // Fractions are cut: with now = 100, an exp of 100.9 counts as 100 and is Expired; 101 is
    // Valid.
    result.status = static_cast<qint64>(exp.toDouble()) > now ? Status::Valid : Status::Expired;
    return result;
}

} // namespace zestrel::backend
