#pragma once

#include "core/api_types.h"
#include "db/pg_connection.h"

#include <functional>
#include <QObject>
#include <QThreadPool>

namespace zestrel::backend {

// Runs database work off the HTTP thread. Each worker thread keeps its own connection per
// pool (opened on first use, opened again after it broke); the result comes back on the
// thread that owns this object.
class DbWorkers : public QObject {
    Q_OBJECT
public:
    using Job = std::function<ApiResponse(PgConnection&)>;
    using Done = std::function<void(ApiResponse)>;

    DbWorkers(QByteArray conninfo, int threads, QObject* parent = nullptr);
    ~DbWorkers() override;

    void submit(Job job, Done done);
    // Waits for every running job; for shutdown.
    void drain();

private:
    QByteArray conninfo_;
    QThreadPool pool_;
    quint64 id_;
};

} // namespace zestrel::backend
