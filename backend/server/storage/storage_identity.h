#pragma once

#include "core/api_types.h"
#include "core/jwt.h"
#include "core/request_identity.h"

#include <functional>

namespace zestrel::backend {

// Decides who a storage request acts for. Storage has no gateway key check: the bearer token
// alone decides, and the anon key as bearer means anon.
class StorageIdentity {
public:
    using Clock = std::function<qint64()>; // seconds since the epoch

    explicit StorageIdentity(Jwt jwt, Clock clock = {});

    // Throws StorageError: no Authorization header (400), a token that is not a valid, live
    // HS256 JWT or carries an unknown role (403 AccessDenied).
    RequestIdentity resolve(const ApiRequest& request) const;

private:
    Jwt jwt_;
    Clock clock_;
};

} // namespace zestrel::backend
