#pragma once

#include <functional>
#include <mutex>
#include <QHash>
#include <QString>

namespace zestrel::backend {

class PgConnection;

// Whether the session an access token names still lives, so that signing out and a reused
// refresh token end access at once rather than when the token expires. Answers are kept for a
// few seconds per session; the auth service reports the sessions it ends, which drops the kept
// answers of that user and tells the listener. Thread-safe.
class SessionGate {
public:
    using Clock = std::function<qint64()>; // milliseconds, steady

    explicit SessionGate(int keepMs = 5000, Clock clock = {});

    // Reads auth.sessions on `db` (which must be allowed to, as itself) unless a recent answer
    // is kept. Throws PgError when the database fails.
    bool isLive(PgConnection& db, const QString& sessionId, const QString& userId);

    // Sessions of `userId` ended (signed out, reuse detected).
    void ended(const QString& userId);
    // Called by ended(), on the thread that reported it.
    void setEndedListener(std::function<void(const QString& userId)> listener);

private:
    struct Answer {
        QString userId;
        bool live = false;
        qint64 checkedAt = 0;
    };

    int keepMs_;
    Clock clock_;
    std::mutex mutex_;
    QHash<QString, Answer> answers_; // by session id
    quint64 generation_ = 0;         // counts ended()
    std::function<void(const QString&)> listener_;
};

} // namespace zestrel::backend
