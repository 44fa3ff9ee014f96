#pragma once

#include "auth/session_store.h"
#include "auth/user_store.h"
#include "core/jwt.h"

#include <QByteArray>
#include <QString>

namespace zestrel::backend {

// The access tokens of user sessions: issued here, and read back from "Authorization: Bearer".
class AccessTokens {
public:
    AccessTokens(QByteArray secret, QString issuer, int lifetimeSeconds);

    struct Issued {
        QByteArray token;
        qint64 expiresAt = 0;
    };
    Issued issue(const UserRecord& user, const SessionRecord& session, qint64 now) const;

    struct Bearer {
        QString userId;
        QString sessionId;
    };
    // Signature, expiry and claim shapes only; whether user and session still exist is the
    // caller's question. Throws AuthError.
    Bearer verify(const QByteArray& authorizationHeader, qint64 now) const;

    int lifetimeSeconds() const { return lifetimeSeconds_; }

private:
    Jwt jwt_;
    QString issuer_;
    int lifetimeSeconds_;
};

} // namespace zestrel::backend
