#pragma once

#include "core/api_types.h"
#include "core/jwt.h"
#include "core/request_identity.h"
#include "rest/rest_error.h"

#include <functional>

namespace zestrel::backend {

// Decides who a REST request acts for from its `Authorization: Bearer …` header.
class RestIdentity {
public:
    using Clock = std::function<qint64()>; // seconds since the epoch

    explicit RestIdentity(Jwt jwt, Clock clock = {});

    // No bearer token: anon. A valid token: the role of its "role" claim (anon when it has
    // none), which must be anon, authenticated or service_role. Everything else throws
    // RestError 401 (PGRST303 for an expired token, PGRST301 otherwise) carrying the
    // WWW-Authenticate header.
    RequestIdentity resolve(const ApiRequest& request) const;

    // 401 for a token whose session was signed out or ended.
    static RestError sessionEnded();

private:
    Jwt jwt_;
    Clock clock_;
};

} // namespace zestrel::backend
