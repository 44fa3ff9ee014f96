#pragma once

#include <functional>
#include <QByteArray>
#include <QString>

namespace zestrel::backend {

struct AuthSettings {
    QByteArray jwtSecret;
    // Written into the "iss" claim, e.g. "http://127.0.0.1:54321/auth/v1".
    QString issuer;
    int accessTokenLifetimeSeconds = 3600;
    // How long a rotated refresh token still answers with the session's current token, so a
    // client that lost a refresh response (or raced itself) is not signed out.
    int refreshTokenReuseIntervalSeconds = 10;
    // On: sign-up answers with the bare user and sign-in waits for the address to be confirmed.
    bool confirmEmail = false;
    // Seconds since the epoch for issuing and checking access tokens; empty: the system clock.
    // Tests move it on instead of waiting for a token to expire. Called from worker threads.
    std::function<qint64()> clock;
};

} // namespace zestrel::backend
