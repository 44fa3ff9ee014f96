#pragma once

#include "auth/refresh_token_codec.h"
#include "db/pg_connection.h"

#include <optional>
#include <QString>

namespace zestrel::backend {

struct SessionRecord {
    QString id;
    QString userId;
    qint64 createdAt = 0; // seconds since the epoch: when the user authenticated
};

// auth.sessions and their rotating refresh tokens.
class SessionStore {
public:
    SessionStore(PgConnection& db, const RefreshTokenCodec& codec);

    struct Issued {
        SessionRecord session;
        QByteArray refreshToken;
    };
    // A new session with its first refresh token; joins the caller's transaction.
    Issued start(const QString& userId);

    // The session while it lasts and belongs to `userId`.
    std::optional<SessionRecord> find(const QString& sessionId, const QString& userId);

    enum class RefreshOutcome { Issued, NotFound, AlreadyUsed, SessionExpired };
    struct Refreshed {
        RefreshOutcome outcome = RefreshOutcome::NotFound;
        Issued issued; // for RefreshOutcome::Issued; for AlreadyUsed its session only
    };
    // Rotates `token` in a transaction of its own: a reuse that ends the session stays ended
    // even though the caller answers with an error.
    Refreshed refresh(const QByteArray& token, int reuseIntervalSeconds);

    enum class Scope { Global, Local, Others };
    void end(const SessionRecord& current, Scope scope);

private:
    Refreshed rotateLocked(const QByteArray& handle, int reuseIntervalSeconds);

    PgConnection& db_;
    const RefreshTokenCodec& codec_;
};

} // namespace zestrel::backend
