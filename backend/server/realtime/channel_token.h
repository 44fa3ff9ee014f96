#pragma once

#include "core/jwt.h"

#include <stdexcept>
#include <string>

namespace zestrel::backend {

// Whom a channel speaks for: the claims its deliveries are checked with.
struct ChannelIdentity {
    std::string role; // anon, authenticated or service_role
    std::string claimsJson;
    std::string subject;   // "sub"; empty for API keys
    std::string sessionId; // "session_id" of user tokens; empty for API keys
    QByteArray token;
    qint64 expiresAt = 0; // seconds since the epoch

    // Same role and same user: a refreshed token does not make earlier decisions stale.
    std::string principal() const { return role + '/' + subject; }
};

// A token a channel cannot use; the text is the reason its clients are shown.
class TokenRejected : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Verifies an API key or user token as the realtime server words its refusals
// ("Token has expired 12 seconds ago", …). `now` in seconds since the epoch.
ChannelIdentity verifyChannelToken(const Jwt& jwt, const QByteArray& token, qint64 now);

} // namespace zestrel::backend
