/*
 * Keeps login sessions and their chains of refresh tokens in PostgreSQL. start opens a session
 * with a token that has no parent; a rotation revokes the presented token and inserts a successor
 * naming it as parent. refresh checks the token's MAC first, then rotates under a lock on the
 * session row, where a revoked token either gets the current one again or ends the session.
 * Outcomes are returned, not thrown, so that the revocations made for a reused token stay
 * committed.
 */
#include "auth/session_store.h"

namespace zestrel::backend {

namespace {

// Expects id, user_id and creation time in seconds as the first three columns, and at least one
// row; queries may add columns after them.
SessionRecord sessionFrom(const PgResult& result) {
    return {QString::fromUtf8(result.value(0, 0)), QString::fromUtf8(result.value(0, 1)),
            result.value(0, 2).toLongLong()};
}

} // namespace

SessionStore::SessionStore(PgConnection& db, const RefreshTokenCodec& codec)
    : db_(db)
    , codec_(codec) {}

SessionStore::Issued SessionStore::start(const QString& userId) {
    const PgResult session =
        db_.exec("insert into auth.sessions (id, user_id, created_at, updated_at) "
                 "values (gen_random_uuid(), $1, now(), now()) "
                 "returning id::text, user_id::text, extract(epoch from created_at)::bigint",
                 {userId.toUtf8()});
    const auto minted = codec_.mint();
    db_.exec("insert into auth.refresh_tokens (token, user_id, session_id, parent, revoked, "
             "created_at, updated_at) values ($1, $2, $3, null, false, now(), now())",
             {minted.handle, userId.toUtf8(), session.value(0, 0)});
    return {sessionFrom(session), minted.token};
}

std::optional<SessionRecord> SessionStore::find(const QString& sessionId, const QString& userId) {
    const PgResult result =
        db_.exec("select id::text, user_id::text, extract(epoch from created_at)::bigint "
                 "from auth.sessions where id = $1 and user_id = $2 "
                 "and (not_after is null or not_after > now())",
                 {sessionId.toUtf8(), userId.toUtf8()});
    if (result.rows() == 0)
        return std::nullopt;
    return sessionFrom(result);
}

SessionStore::Refreshed SessionStore::refresh(const QByteArray& token, int reuseIntervalSeconds) {
    const auto handle = codec_.handleOf(token);
    if (!handle)
        return {};
    return inTransaction(db_, [&] { return rotateLocked(*handle, reuseIntervalSeconds); });
}

SessionStore::Refreshed SessionStore::rotateLocked(const QByteArray& handle,
                                                   int reuseIntervalSeconds) {
    // Read without a lock, only to learn which session to lock; whether the token is revoked is
    // read below, once the lock is held.
    const PgResult owner =
        db_.exec("select session_id::text from auth.refresh_tokens where token = $1", {handle});
    if (owner.rows() == 0 || owner.isNull(0, 0))
        return {};
    const QByteArray sessionId = owner.value(0, 0);
    // Every rotation of a session queues here, so two clients racing with the same token see
    // one rotation and one reuse of its parent.
    const PgResult session =
        db_.exec("select id::text, user_id::text, extract(epoch from created_at)::bigint, "
                 "not_after is not null and not_after <= now() "
                 "from auth.sessions where id = $1 for update",
                 {sessionId});
    if (session.rows() == 0)
        return {};
    const bool sessionOver = session.value(0, 3) == "t";
    // Must follow the lock: the loser of a race then sees the revocation its rival committed. For
    // a revoked token updated_at holds the moment of revocation, so with an interval of 10 seconds
    // one revoked at 12:00:00 still counts as recent at 12:00:09, but not at 12:00:10.
    const PgResult presented = db_.exec(
        "select id, revoked, coalesce(updated_at, created_at) + make_interval(secs => $2) > now() "
        "from auth.refresh_tokens where token = $1",
        {handle, QByteArray::number(reuseIntervalSeconds)});
    // The row may have been deleted while this call waited for the lock.
    if (presented.rows() == 0)
        return {};

    Refreshed result;
    result.issued.session = sessionFrom(session);
    if (presented.value(0, 1) != "t") {
        // A live token of an ended session is merely expired; a revoked one goes on to the reuse
        // path below, which reports AlreadyUsed.
        if (sessionOver)
            return {RefreshOutcome::SessionExpired, {}};
        db_.exec("update auth.refresh_tokens set revoked = true, updated_at = now() where id = $1",
                 {presented.value(0, 0)});
        const auto minted = codec_.mint();
        db_.exec("insert into auth.refresh_tokens (token, user_id, session_id, parent, revoked, "
                 "created_at, updated_at) values ($1, $2, $3, $4, false, now(), now())",
                 {minted.handle, result.issued.session.userId.toUtf8(), sessionId, handle});
        db_.exec("update auth.sessions set updated_at = now() where id = $1", {sessionId});
        result.outcome = RefreshOutcome::Issued;
        result.issued.refreshToken = minted.token;
        return result;
    }

    const PgResult active =
        db_.exec("select token, parent from auth.refresh_tokens "
                 "where session_id = $1 and not revoked order by id desc limit 1",
                 {sessionId});
    const bool withinReuseInterval = presented.value(0, 2) == "t";
    // Say A was rotated to B. While B is live, A gets B again however late it comes, since B's
    // parent is A. Once B was rotated to C, A is accepted only within the interval, and then gets
    // C, the newest live token.
    if (active.rows() > 0 && !sessionOver &&
        (active.value(0, 1) == handle || withinReuseInterval)) {
        // The client lost the answer to its last refresh, or raced itself: same token again.
        result.outcome = RefreshOutcome::Issued;
        result.issued.refreshToken = codec_.tokenFor(active.value(0, 0));
        return result;
    }
    // An old token came back: it may have been stolen, so nothing of this session lives on.
    db_.exec("update auth.refresh_tokens set revoked = true, updated_at = now() "
             "where session_id = $1 and not revoked",
             {sessionId});
    db_.exec("update auth.sessions set not_after = now() "
             "where id = $1 and (not_after is null or not_after > now())",
             {sessionId});
    result.outcome = RefreshOutcome::AlreadyUsed;
    return result;
}

void SessionStore::end(const SessionRecord& current, Scope scope) {
    QByteArray where = "user_id = $1";
    std::vector<PgParam> params{current.userId.toUtf8()};
    // Global binds no $2, because the parameters must match the placeholders in the text.
    if (scope != Scope::Global) {
        where += scope == Scope::Local ? " and id = $2" : " and id <> $2";
        params.push_back(current.id.toUtf8());
    }
    inTransaction(db_, [&] {
        // Tokens go first, as the subselect finds them through session rows that the second delete
        // removes.
        db_.exec("delete from auth.refresh_tokens where session_id in "
                 "(select id from auth.sessions where " +
                     where + ")",
                 params);
        db_.exec("delete from auth.sessions where " + where, params);
    });
}

} // namespace zestrel::backend
