/*
 * Queues database jobs per caller, runs them on a thread pool and brings each answer back to the
 * owning thread. submit() appends to the caller's queue and calls dispatch(), which hands jobs to
 * run(); the completion posted by the worker calls finished(), which frees the slot and dispatches
 * again. The queues and counters have no lock, so submit(), drain() and the completions must all
 * run on the owning thread. Only the Ticket is shared with a worker, and it has its own mutex.
 */
#include "server/db_workers.h"

#include "core/thread_handover.h"

#include <algorithm>
#include <atomic>
#include <QJsonObject>
#include <QPointer>

namespace zestrel::backend {

namespace {

std::atomic<quint64> nextPoolId{1};

// Connections of the current worker thread, one per pool.
PgConnection& threadConnection(quint64 poolId, const QByteArray& conninfo) {
    thread_local std::map<quint64, std::unique_ptr<PgConnection>> connections;
    // The first lookup makes a null pointer, which the next test treats like a broken connection.
    // If connecting throws, the entry stays as it was and the thread's next job tries again.
    auto& connection = connections[poolId];
    if (!connection || !connection->isOk())
        connection = std::make_unique<PgConnection>(conninfo);
    return *connection;
}

ApiResponse failure(int status, const char* code, const QString& message) {
    QJsonObject body{{QStringLiteral("code"), QString::fromLatin1(code)},
                     {QStringLiteral("message"), message},
                     {QStringLiteral("details"), QJsonValue::Null},
                     {QStringLiteral("hint"), QJsonValue::Null}};
    return ApiResponse::json(status, body);
}

} // namespace

// The flag covers a cancel that comes before attach(), the canceller one that comes after it.
// Holding the mutex keeps detach() from destroying the canceller while it is in use.
void DbWorkers::Ticket::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (canceller_)
        canceller_->cancel();
}

bool DbWorkers::Ticket::attach(PgConnection& connection) {
    auto canceller = connection.canceller();
    std::lock_guard lock(mutex_);
    if (cancelled_)
        return false;
    canceller_ = std::move(canceller);
    return true;
}

// Must happen before the thread takes its next job: a late cancel() would otherwise interrupt
// another request's statement on the same connection.
void DbWorkers::Ticket::detach() {
    std::lock_guard lock(mutex_);
    canceller_.reset();
}

// perCaller is clamped against the corrected threads_, which is declared first: 4 threads and a
// limit of 10 give 4, 0 threads give 1 and 1.
DbWorkers::DbWorkers(QByteArray conninfo, int threads, int perCaller, QObject* parent)
    : QObject(parent)
    , conninfo_(std::move(conninfo))
    , threads_(std::max(1, threads))
    , perCaller_(std::clamp(perCaller, 1, threads_))
    , id_(nextPoolId++) {
    pool_.setMaxThreadCount(threads_);
    // Keep threads (and their connections) alive between requests.
    pool_.setExpiryTimeout(-1);
}

DbWorkers::~DbWorkers() {
    drain();
}

void DbWorkers::drain() {
    // Closing submit() and emptying the queues first leaves finished() nothing to start. The Done
    // of a dropped job is not called.
    draining_ = true;
    queued_.clear();
    turns_.clear();
    pool_.waitForDone();
    takeOver();
}

std::shared_ptr<DbWorkers::Ticket> DbWorkers::submit(const QString& caller, Job job, Done done) {
    auto ticket = std::make_shared<Ticket>();
    if (draining_)
        return ticket;
    auto& queue = queued_[caller];
    // A caller enters turns_ only when its queue was empty, so it stands there once however many
    // jobs it has.
    if (queue.empty())
        turns_.push_back(caller);
    queue.push_back({ticket, std::move(job), std::move(done)});
    dispatch();
    return ticket;
}

void DbWorkers::dispatch() {
    // One pass over the callers in turn; a caller at its limit keeps its place.
    for (size_t checked = 0, waiting = turns_.size(); checked < waiting && active_ < threads_;
         ++checked) {
        const QString caller = turns_.front();
        turns_.pop_front();
        auto found = queued_.find(caller);
        if (found == queued_.end() || found->second.empty()) {
            queued_.erase(caller);
            continue;
        }
        if (running_[caller] >= perCaller_) {
            turns_.push_back(caller);
            continue;
        }
        Pending next = std::move(found->second.front());
        found->second.pop_front();
        if (found->second.empty())
            queued_.erase(found);
        else
            turns_.push_back(caller);
        run(caller, std::move(next));
    }
}

void DbWorkers::run(const QString& caller, Pending pending) {
    ++active_;
    ++running_[caller];
    QPointer<DbWorkers> self(this);
    pool_.start(HandedOver([self, caller, pending = std::move(pending), conninfo = conninfo_,
                            id = id_]() mutable {
        ApiResponse response;
        PgConnection* connection = nullptr;
        try {
            connection = &threadConnection(id, conninfo);
            if (pending.ticket->attach(*connection)) {
                response = pending.job(*connection);
                pending.ticket->detach();
            } else {
                response = failure(499, "PGRST000", QStringLiteral("Request cancelled"));
            }
        } catch (const PgError& error) {
            pending.ticket->detach();
            // Services answer their own expected failures; what reaches here is the
            // database being away or a fault of ours.
            response = error.sqlState().startsWith("08")
                           ? failure(503, "PGRST000", QStringLiteral("Database not reachable"))
                           : failure(500, error.sqlState().constData(), error.message());
        } catch (const std::exception& error) {
            pending.ticket->detach();
            response = failure(500, "XX000", QString::fromUtf8(error.what()));
        }
        // A job that failed may have left a transaction open, and the thread's next job gets this
        // same connection.
        if (connection && connection->isOk() && response.status >= 500) {
            try {
                connection->exec("ROLLBACK");
            } catch (...) {
            }
        }
        postTo(self.data(),
               [self, caller, done = std::move(pending.done), response = std::move(response)]() {
                   if (!self)
                       return;
                   // The slot is released before done runs, so a submit() from inside done sees
                   // the correct counts.
                   self->finished(caller);
                   done(response);
               });
    }));
}

void DbWorkers::finished(const QString& caller) {
    --active_;
    if (--running_[caller] <= 0)
        running_.erase(caller);
    dispatch();
}

} // namespace zestrel::backend
