#pragma once

#include "db/pg_connection.h"

#include <functional>
#include <memory>
#include <QThread>

namespace zestrel::backend {

// One thread with one database connection that runs its jobs strictly in the order they were
// posted, so the changes of a table keep their commit order. The connection opens on first
// use; when it turns out broken, the job runs once more on a new one, so jobs must be safe to
// repeat. The connection's application_name is the lane's name.
class DatabaseLane {
public:
    using Job = std::function<void(PgConnection&)>;
    // Runs on the lane's thread when the job or the connection failed.
    using Failed = std::function<void(const std::exception&)>;

    DatabaseLane(QByteArray conninfo, const QString& name);
    // Waits for the running job; jobs still queued are dropped.
    ~DatabaseLane();
    DatabaseLane(const DatabaseLane&) = delete;
    DatabaseLane& operator=(const DatabaseLane&) = delete;

    void post(Job job, Failed failed = {});

private:
    void run(const Job& job, const Failed& failed);

    QByteArray conninfo_;
    QByteArray name_;
    QThread thread_;
    std::unique_ptr<QObject> context_; // lives on thread_: posted jobs are queued to it
    std::unique_ptr<PgConnection> connection_;
};

} // namespace zestrel::backend
