/*
 * Captures row changes in PostgreSQL with triggers and passes them to a callback. Starting
 * installs the SQL below, listens, and hands the connection to a ChangeFollower on its own thread.
 * There a readable socket yields the notified log ids, whose rows are deleted and returned in one
 * statement, so reading a row also takes it out of the log. A lost connection leads to a timer, a
 * repeated installation and a sweep of the whole log before notifications are read again. After
 * the hand-over the follower owns the connection and closes it.
 */
#include "realtime/change_listener.h"

#include "core/thread_handover.h"
#include "db/pg_connection.h"

#include <algorithm>
#include <libpq-fe.h>
#include <map>
#include <QSocketNotifier>
#include <QTimer>

namespace zestrel::backend {

namespace {

// Must equal the channel name written out in capture()'s pg_notify call below, or no notification
// would arrive here.
constexpr char notifyChannel[] = "zestrel_realtime";

// Repeatable: runs at every (re)connect, so tables that joined or left the publication since
// get or lose their trigger.
constexpr char captureSql[] = R"sql(
create schema if not exists zestrel_realtime;
revoke all on schema zestrel_realtime from public;

-- Rows live here only between commit and the listener's next read; losing them in a crash
-- loses nothing a restarted server could still deliver.
create unlogged table if not exists zestrel_realtime.changes (
  id bigserial primary key,
  schema_name name not null,
  table_name name not null,
  kind text not null,
  committed_at timestamptz not null default pg_catalog.clock_timestamp(),
  new_row json,
  old_row json
);

-- NOTIFY payloads are limited to 8000 bytes, so the notification carries the log id only.
create or replace function zestrel_realtime.capture() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  change_id bigint;
begin
  insert into zestrel_realtime.changes (schema_name, table_name, kind, new_row, old_row)
  values (tg_table_schema, tg_table_name, tg_op,
          case when tg_op <> 'DELETE' then pg_catalog.to_json(new) end,
          case when tg_op <> 'INSERT' then pg_catalog.to_json(old) end)
  returning id into change_id;
  perform pg_catalog.pg_notify('zestrel_realtime', change_id::text);
  return null;
end $$;

revoke all on function zestrel_realtime.capture() from public;

-- Whether each reader may see a captured row, in one round trip: under each reader's role
-- and claims in turn, the row read by primary key, else the reader's read policies over the
-- row as captured. For updates, also whether the reader's read policies admit the row as it
-- was before. Two answers per reader: the change, the earlier row. The authenticator calls it
-- and may act as every API role.
create or replace function zestrel_realtime.readers_see(
  readers jsonb, key_query text, key_values text[], captured json, previous json)
returns boolean[]
language plpgsql as $$
declare
  reader jsonb;
  seen boolean;
  seen_before boolean;
  result boolean[] := '{}';
begin
  for reader in select value from pg_catalog.jsonb_array_elements(readers) loop
    seen := false;
    seen_before := false;
    begin
      perform pg_catalog.set_config('role', reader ->> 'role', true);
      perform pg_catalog.set_config('request.jwt.claims', reader ->> 'claims', true);
      if key_query is not null then
        execute key_query into seen using key_values;
      end if;
      if not coalesce(seen, false) and reader ->> 'row_check' is not null then
        execute reader ->> 'row_check' into seen using captured;
      end if;
      if previous is not null and reader ->> 'row_check' is not null then
        execute reader ->> 'row_check' into seen_before using previous;
      end if;
    exception when others then
      -- A policy that fails for this reader hides the row from them.
      seen := false;
      seen_before := false;
    end;
    result := result || coalesce(seen, false) || coalesce(seen_before, false);
  end loop;
  return result;
end $$;

drop function if exists zestrel_realtime.visible_to(jsonb, text, text[], json);
revoke all on function zestrel_realtime.readers_see(jsonb, text, text[], json, json)
  from public;
grant usage on schema zestrel_realtime to authenticator;
grant execute on function zestrel_realtime.readers_see(jsonb, text, text[], json, json)
  to authenticator;

do $$
declare
  target regclass;
begin
  for target in
    select t.tgrelid::regclass from pg_catalog.pg_trigger t
    where t.tgname = 'zestrel_realtime_capture'
      and not exists (
        select 1 from pg_catalog.pg_publication_tables p
        where p.pubname = 'supabase_realtime'
          and pg_catalog.format('%I.%I', p.schemaname, p.tablename)::regclass = t.tgrelid)
  loop
    execute pg_catalog.format('drop trigger zestrel_realtime_capture on %s', target);
  end loop;
  for target in
    select pg_catalog.format('%I.%I', p.schemaname, p.tablename)::regclass
    from pg_catalog.pg_publication_tables p
    where p.pubname = 'supabase_realtime'
      and not exists (
        select 1 from pg_catalog.pg_trigger t
        where t.tgname = 'zestrel_realtime_capture'
          and t.tgrelid = pg_catalog.format('%I.%I', p.schemaname, p.tablename)::regclass)
  loop
    execute pg_catalog.format(
      'create trigger zestrel_realtime_capture after insert or update or delete on %s '
      'for each row execute function zestrel_realtime.capture()', target);
  end loop;
end $$;
)sql";

// Appended directly to a DELETE, hence the leading space. takeChanges reads these columns by
// number, 0 to 6, so the order matters. Times are converted to UTC with three-digit milliseconds:
// 14:03:07.25 at +02 ends in T12:03:07.250Z.
constexpr char returnedColumns[] =
    " returning id, schema_name, table_name, kind, "
    "to_char(committed_at at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
    "new_row::text, old_row::text";

// Clears a libpq result when its scope ends, by return or by exception; PQclear accepts null.
struct Result {
    PGresult* result;
    ~Result() { PQclear(result); }
};

// Without an SQLSTATE in the result the code falls back to 08006, and without a message the text
// falls back to the connection's last error. Both are copied into Qt strings here, before the
// caller's Result clears the memory they point to.
[[noreturn]] void throwFailure(PGconn* conn, PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* message = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    throw PgError(state ? QByteArray(state) : QByteArray("08006"),
                  QString::fromUtf8(message ? message : PQerrorMessage(conn)).trimmed());
}

// PQexec runs several statements in one string as a single transaction, so an error anywhere in
// captureSql undoes the whole installation.
void exec(PGconn* conn, const char* sql) {
    Result result{PQexec(conn, sql)};
    // PQexec returns null when memory ran out or the query could not be sent; that counts as a
    // failure too.
    const auto status = result.result ? PQresultStatus(result.result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throwFailure(conn, result.result);
}

void ignoreNotice(void*, const char*) {}

// The caller owns the returned connection. Listening starts before a caller touches the log, so
// changes committed from then on are notified here.
PGconn* openCapture(const QByteArray& conninfo) {
    PGconn* conn = PQconnectdb(conninfo.constData());
    try {
        if (PQstatus(conn) != CONNECTION_OK)
            throw PgError("08001", QString::fromUtf8(PQerrorMessage(conn)).trimmed());
        // "already exists, skipping" on every start is not news.
        PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
        // The JSON parser expects UTF-8, so the server converts text from whatever encoding the
        // database uses.
        PQsetClientEncoding(conn, "UTF8");
        exec(conn, "set application_name = 'realtime-capture'");
        exec(conn, captureSql);
        exec(conn, (QByteArray("listen ") + notifyChannel).constData());
    } catch (...) {
        // PQconnectdb gives an object even for a failed connection, and that has to be finished as
        // well.
        PQfinish(conn);
        throw;
    }
    return conn;
}

Json rowFrom(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column))
        return Json();
    // Parses without exceptions: text that is not JSON gives a discarded value instead of a throw.
    return Json::parse(PQgetvalue(result, row, column), nullptr, false);
}

// Runs a DELETE … RETURNING over the log and turns its rows into changes, in id order.
std::vector<CapturedChange> takeChanges(PGconn* conn, const QByteArray& sql,
                                        const std::vector<QByteArray>& params) {
    // These pointers refer to buffers owned by params, which outlive the call.
    std::vector<const char*> values;
    for (const QByteArray& param : params)
        values.push_back(param.constData());
    // No parameter types are passed, so the server takes them from casts such as $1::bigint[]. The
    // last 0 asks for results as text, which the reads below rely on.
    Result result{PQexecParams(conn, sql.constData(), int(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0)};
    if (!result.result || PQresultStatus(result.result) != PGRES_TUPLES_OK)
        throwFailure(conn, result.result);
    std::vector<CapturedChange> changes;
    for (int row = 0; row < PQntuples(result.result); ++row) {
        CapturedChange change;
        change.id = QByteArray(PQgetvalue(result.result, row, 0)).toLongLong();
        change.schema = PQgetvalue(result.result, row, 1);
        change.table = PQgetvalue(result.result, row, 2);
        change.kind = changeKindFromName(PQgetvalue(result.result, row, 3)).value();
        change.commitTimestamp = PQgetvalue(result.result, row, 4);
        change.newRow = rowFrom(result.result, row, 5);
        change.oldRow = rowFrom(result.result, row, 6);
        changes.push_back(std::move(change));
    }
    // RETURNING promises no order.
    std::sort(changes.begin(), changes.end(),
              [](const CapturedChange& a, const CapturedChange& b) { return a.id < b.id; });
    return changes;
}

} // namespace

// Does the listening on the thread it is moved to. conn_ is an open connection owned by this
// object, or null between lost() and a successful reconnect(); notifier_ exists only while conn_
// is being watched.
class ChangeFollower : public QObject {
public:
    // Runs on the thread that calls ChangeListener::start, so no notifier is made yet. retry_ is a
    // child of this object and therefore moves to the new thread with it.
    ChangeFollower(QByteArray conninfo, ChangeListener::Sink sink, PGconn* conn)
        : conninfo_(std::move(conninfo))
        , sink_(std::move(sink))
        , conn_(conn) {
        retry_.setSingleShot(true);
        connect(&retry_, &QTimer::timeout, this, &ChangeFollower::reconnect);
    }

    ~ChangeFollower() override {
        // The notifier has to go before the socket it watches is closed.
        notifier_.reset();
        if (conn_)
            PQfinish(conn_);
    }

    // On the follower's thread: from now on the socket is watched here.
    void watch() {
        // A socket notifier must be created and used on the same thread, which is why the
        // constructor leaves this to watch().
        notifier_ = std::make_unique<QSocketNotifier>(PQsocket(conn_), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &ChangeFollower::readable);
        // Anything that arrived before the notifier existed.
        readable();
    }

private:
    void readable() {
        if (!conn_)
            return;
        // Moves arrived data into libpq's buffer, the only place PQnotifies looks.
        if (!PQconsumeInput(conn_) || PQstatus(conn_) != CONNECTION_OK) {
            lost();
            return;
        }
        // The delete in deliverNotified may itself read further notifications off the socket. The
        // notifier would not fire for those, since the socket is already drained, so the loop goes
        // on until a pass finds none.
        for (;;) {
            std::vector<qint64> ids;
            while (PGnotify* notify = PQnotifies(conn_)) {
                if (QByteArray(notify->relname) == notifyChannel)
                    ids.push_back(QByteArray(notify->extra).toLongLong());
                // libpq hands over ownership of each notification.
                PQfreemem(notify);
            }
            if (ids.empty())
                return;
            try {
                deliverNotified(ids);
            } catch (const PgError& error) {
                qWarning("realtime: change log unreadable: %s", qPrintable(error.message()));
                // A delete that the server refused removed nothing, so the rows are still in the
                // log for the sweep in reconnect().
                lost();
                return;
            }
        }
    }

    // Notifications come in commit order, ids only within one transaction.
    void deliverNotified(const std::vector<qint64>& ids) {
        // For ids 7 and then 5 the list is {7,5} and the positions are 0 for 7 and 1 for 5.
        // takeChanges returns 5 before 7, and the sort below puts 7 first again, as it was
        // notified.
        QByteArray list = "{";
        std::map<qint64, size_t> position;
        for (size_t i = 0; i < ids.size(); ++i) {
            list += (i > 0 ? "," : "") + QByteArray::number(ids[i]);
            position.emplace(ids[i], i);
        }
        list += '}';
        auto changes = takeChanges(
            conn_,
            QByteArray("delete from zestrel_realtime.changes where id = any ($1::bigint[])") +
                returnedColumns,
            {list});
        std::stable_sort(changes.begin(), changes.end(),
                         [&](const CapturedChange& a, const CapturedChange& b) {
                             return position[a.id] < position[b.id];
                         });
        // Nothing comes back when the sweep in reconnect() already took these rows and their
        // notifications arrive afterwards; this keeps a change from being handed on twice.
        if (!changes.empty())
            sink_(std::move(changes));
    }

    void lost() {
        qWarning("realtime: lost the change listener's connection; reconnecting");
        notifier_.reset();
        PQfinish(conn_);
        conn_ = nullptr;
        // The first wait is 500 ms, because a successful reconnect resets the delay.
        retry_.start(retryDelayMs_);
    }

    void reconnect() {
        try {
            // Listening begins inside openCapture, before the sweep. A change committed before the
            // sweep is read by it, and a later one brings its own notification; in the reverse
            // order a change in between could be left lying in the log.
            conn_ = openCapture(conninfo_);
            // What was committed while nobody listened, oldest first.
            auto missed = takeChanges(
                conn_, QByteArray("delete from zestrel_realtime.changes") + returnedColumns, {});
            if (!missed.empty())
                sink_(std::move(missed));
        } catch (const PgError& error) {
            // Still null if openCapture threw, but open if the sweep did.
            if (conn_)
                PQfinish(conn_);
            conn_ = nullptr;
            // While the database stays away the waits are 500, 1000, 2000, 4000, 8000 and then
            // 10000 ms each time.
            retryDelayMs_ = std::min(retryDelayMs_ * 2, 10000);
            retry_.start(retryDelayMs_);
            return;
        }
        retryDelayMs_ = 500;
        watch();
    }

    QByteArray conninfo_;
    ChangeListener::Sink sink_;
    PGconn* conn_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer retry_{this};
    int retryDelayMs_ = 500;
};

ChangeListener::ChangeListener(QByteArray conninfo, Sink sink)
    : conninfo_(std::move(conninfo))
    , sink_(std::move(sink)) {
    thread_.setObjectName(QStringLiteral("realtime-capture"));
}

ChangeListener::~ChangeListener() {
    thread_.quit();
    thread_.wait();
    takeOver();
}

void ChangeListener::start() {
    // Opened on the caller's thread, so a refused connection or installation reaches the caller as
    // an exception.
    PGconn* conn = openCapture(conninfo_);
    try {
        // What an earlier run logged has nobody left to go to.
        exec(conn, "delete from zestrel_realtime.changes");
    } catch (...) {
        PQfinish(conn);
        throw;
    }
    // From here on the follower owns conn.
    follower_ = new ChangeFollower(conninfo_, sink_, conn);
    follower_->moveToThread(&thread_);
    // The follower goes when the thread ends, and its destructor closes the connection.
    QObject::connect(&thread_, &QThread::finished, follower_, &QObject::deleteLater);
    thread_.start();
    // Posted rather than called, because the notifier must be created on the follower's thread.
    postTo(follower_, [follower = follower_] { follower->watch(); });
}

} // namespace zestrel::backend
