#pragma once

#include "auth/user_store.h"

#include <nlohmann/json.hpp>
#include <QString>

namespace zestrel::backend {

// RFC 3339 in UTC with the fraction's trailing zeros dropped ("…T09:59:58.4172Z"), as the
// clients know the timestamps of the auth server.
QString authTimestamp(qint64 microsSinceEpoch);

// The user object of session and /user answers.
nlohmann::ordered_json userJson(const UserRecord& user);

// What a sign-up for an already confirmed address answers in confirm mode: looks like a fresh
// unconfirmed user, so the answer does not reveal that the address is registered.
nlohmann::ordered_json decoyUserJson(const QString& email, qint64 nowMicros);

struct IssuedSession {
    QByteArray accessToken;
    qint64 expiresIn = 0;
    qint64 expiresAt = 0;
    QByteArray refreshToken;
};
nlohmann::ordered_json sessionJson(const IssuedSession& session, const UserRecord& user);

} // namespace zestrel::backend
