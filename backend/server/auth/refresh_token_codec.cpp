/*
 * Mints and verifies refresh tokens, each the base64url text of a 16-byte random handle followed
 * by a 16-byte MAC over it. The key is derived from the server secret once, in the constructor. As
 * the MAC depends on nothing else, tokenFor can rebuild a token from its stored handle, and
 * handleOf can refuse a forged one without a database lookup.
 */
#include "auth/refresh_token_codec.h"

#include "core/constant_time.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace zestrel::backend {

namespace {

constexpr qsizetype handleBytes = 16;
constexpr qsizetype macBytes = 16;
constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

// A key of its own, so a refresh-token MAC can never double as a JWT signature.
RefreshTokenCodec::RefreshTokenCodec(QByteArray secret)
    : key_(QMessageAuthenticationCode::hash("zestrel refresh token", secret,
                                            QCryptographicHash::Sha256)) {}

QByteArray RefreshTokenCodec::mac(const QByteArray& rawHandle) const {
    return QMessageAuthenticationCode::hash(rawHandle, key_, QCryptographicHash::Sha256)
        .left(macBytes);
}

RefreshTokenCodec::Minted RefreshTokenCodec::mint() const {
    QByteArray raw(handleBytes, Qt::Uninitialized);
    // generate fills whole 32-bit words, so handleBytes must stay a multiple of 4.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(raw.data()),
                                         reinterpret_cast<quint32*>(raw.data() + raw.size()));
    const QByteArray handle = raw.toBase64(base64Url);
    return {handle, tokenFor(handle)};
}

QByteArray RefreshTokenCodec::tokenFor(const QByteArray& handle) const {
    const QByteArray raw = QByteArray::fromBase64(handle, base64Url);
    return (raw + mac(raw)).toBase64(base64Url);
}

std::optional<QByteArray> RefreshTokenCodec::handleOf(const QByteArray& token) const {
    const auto decoded =
        QByteArray::fromBase64Encoding(token, base64Url | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != handleBytes + macBytes)
        return std::nullopt;
    const QByteArray raw = decoded.decoded.left(handleBytes);
    if (!constantTimeEquals(mac(raw), decoded.decoded.mid(handleBytes)))
        return std::nullopt;
    // Encoded anew, because the handle is no prefix of the token: its 128 bits fill 21 characters
    // of 6 bits, and the 22nd mixes 2 handle bits with 4 MAC bits.
    return raw.toBase64(base64Url);
}

} // namespace zestrel::backend
