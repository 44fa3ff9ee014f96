#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace zestrel::backend {

// HS256 JSON Web Tokens, the only kind this server issues or accepts.
class Jwt {
public:
    enum class Status { Valid, Malformed, UnsupportedAlgorithm, BadSignature, Expired };
    struct Verified {
        Status status = Status::Malformed;
        QJsonObject claims; // filled when the signature checked out (also when expired)
    };

    explicit Jwt(QByteArray secret);

    QByteArray sign(const QJsonObject& claims) const;
    const QByteArray& secret() const { return secret_; }
    // `now` in seconds since the epoch; "exp" is required and must lie after it.
    Verified verify(const QByteArray& token, qint64 now) const;

private:
    QByteArray secret_;
};

} // namespace zestrel::backend
