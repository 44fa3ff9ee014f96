#pragma once

#include "core/api_types.h"
#include "db/pg_connection.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <QObject>
#include <QThreadPool>

namespace zestrel::backend {

// Runs database work off the HTTP thread. Each worker thread keeps its own connection per
// pool (opened on first use, opened again after it broke); the result comes back on the
// thread that owns this object.
//
// Jobs queue per caller and callers take turns, and one caller runs at most `perCaller` jobs
// at a time: a caller with many slow requests waits for its own, not everybody else.
class DbWorkers : public QObject {
    Q_OBJECT
public:
    using Job = std::function<ApiResponse(PgConnection&)>;
    using Done = std::function<void(ApiResponse)>;

    // A submitted job. cancel() drops it while it waits and interrupts its statement while it
    // runs (its Done is still called, with whatever the job answered). Any thread.
    class Ticket {
    public:
        void cancel();

    private:
        friend class DbWorkers;
        // False when the job was cancelled before it started.
        bool attach(PgConnection& connection);
        void detach();

        std::mutex mutex_;
        bool cancelled_ = false;
        std::unique_ptr<PgCanceller> canceller_;
    };

    DbWorkers(QByteArray conninfo, int threads, int perCaller, QObject* parent = nullptr);
    ~DbWorkers() override;

    // `caller` names whose request this is (a user, a connection).
    std::shared_ptr<Ticket> submit(const QString& caller, Job job, Done done);
    // Waits for every running job; for shutdown. Queued jobs are dropped.
    void drain();

private:
    struct Pending {
        std::shared_ptr<Ticket> ticket;
        Job job;
        Done done;
    };
    void dispatch();
    void run(const QString& caller, Pending pending);
    void finished(const QString& caller);

    QByteArray conninfo_;
    int threads_;
    int perCaller_;
    QThreadPool pool_;
    quint64 id_;
    std::map<QString, std::deque<Pending>> queued_;
    std::deque<QString> turns_; // callers with queued jobs, in the order they get a worker
    std::map<QString, int> running_;
    int active_ = 0;
    bool draining_ = false;
};

} // namespace zestrel::backend
