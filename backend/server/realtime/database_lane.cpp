#include "realtime/database_lane.h"

#include "core/thread_handover.h"

#include <QDebug>

namespace zestrel::backend {

DatabaseLane::DatabaseLane(QByteArray conninfo, const QString& name)
    : conninfo_(std::move(conninfo))
    , name_(name.toUtf8())
    , context_(std::make_unique<QObject>()) {
    thread_.setObjectName(name);
    context_->moveToThread(&thread_);
    thread_.start();
}

DatabaseLane::~DatabaseLane() {
    thread_.quit();
    thread_.wait();
    takeOver();
    // Queued jobs die with the context, on this thread, after the lane's thread has ended.
    context_.reset();
    connection_.reset();
}

void DatabaseLane::post(Job job, Failed failed) {
    postTo(context_.get(),
           [this, job = std::move(job), failed = std::move(failed)] { run(job, failed); });
}

void DatabaseLane::run(const Job& job, const Failed& failed) {
    for (int attempt = 0;; ++attempt) {
        try {
            if (!connection_ || !connection_->isOk()) {
                connection_ = std::make_unique<PgConnection>(conninfo_);
                connection_->exec("select set_config('application_name', $1, false)", {name_});
            }
            job(*connection_);
            return;
        } catch (const std::exception& error) {
            // A connection that died while the lane was idle shows only now.
            const bool broken = connection_ && !connection_->isOk();
            // Whatever state the failure left the session in, the next job starts afresh.
            connection_.reset();
            if (broken && attempt == 0)
                continue;
            if (failed)
                failed(error);
            else
                qWarning("realtime: %s", error.what());
            return;
        }
    }
}

} // namespace zestrel::backend
