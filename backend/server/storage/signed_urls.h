#pragma once

#include "core/jwt.h"
#include "storage/object_address.h"

#include <functional>

namespace zestrel::backend {

// Download tokens for signed URLs: HS256 JWTs {url, scope, iat, exp} naming one object.
class SignedUrls {
public:
    using Clock = std::function<qint64()>; // seconds since the epoch

    explicit SignedUrls(Jwt jwt, Clock clock = {});

    QByteArray token(const ObjectAddress& object, qint64 expiresInSeconds) const;
    // "/object/sign/<bucket>/<name>?token=…", relative to the storage base as clients expect.
    QString signedPath(const ObjectAddress& object, qint64 expiresInSeconds) const;
    // Throws StorageError InvalidJWT for a forged, malformed, foreign-scope or expired token
    // and InvalidSignature for a token of another object.
    void verify(const QByteArray& token, const ObjectAddress& object) const;

private:
    Jwt jwt_;
    Clock clock_;
};

} // namespace zestrel::backend
