#include "core/session_gate.h"

#include "db/pg_connection.h"

#include <QElapsedTimer>
#include <QUuid>

namespace zestrel::backend {

namespace {

// Kept answers are dropped wholesale beyond this many; they are cheap to get again.
constexpr qsizetype maxAnswers = 10000;

} // namespace

SessionGate::SessionGate(int keepMs, Clock clock)
    : keepMs_(keepMs)
    , clock_(clock ? std::move(clock) : [] {
        static const QElapsedTimer started = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return started.elapsed();
    }) {}

bool SessionGate::isLive(PgConnection& db, const QString& sessionId, const QString& userId) {
    if (QUuid::fromString(sessionId).isNull() || QUuid::fromString(userId).isNull())
        return false;
    const qint64 now = clock_();
    quint64 generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = generation_;
        const auto kept = answers_.constFind(sessionId);
        // An ended session never lives again; a live one is asked about again after a while.
        if (kept != answers_.constEnd() && kept->userId == userId &&
            (!kept->live || now - kept->checkedAt < keepMs_))
            return kept->live;
    }
    const bool live =
        db.exec("select exists (select 1 from auth.sessions where id = $1::uuid "
                "and user_id = $2::uuid and (not_after is null or not_after > now()))",
                {sessionId.toUtf8(), userId.toUtf8()})
            .value(0, 0) == "t";
    std::lock_guard lock(mutex_);
    // A session that ended while we asked may have answered as it was before: not kept.
    if (generation != generation_)
        return live;
    if (answers_.size() >= maxAnswers)
        answers_.clear();
    answers_.insert(sessionId, {userId, live, now});
    return live;
}

void SessionGate::ended(const QString& userId) {
    std::function<void(const QString&)> listener;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        for (auto it = answers_.begin(); it != answers_.end();)
            it = it->userId == userId ? answers_.erase(it) : std::next(it);
        listener = listener_;
    }
    if (listener)
        listener(userId);
}

void SessionGate::setEndedListener(std::function<void(const QString& userId)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

} // namespace zestrel::backend
