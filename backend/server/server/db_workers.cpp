#include "server/db_workers.h"

#include <atomic>
#include <map>
#include <memory>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace zestrel::backend {

namespace {

std::atomic<quint64> nextPoolId{1};

// Connections of the current worker thread, one per pool.
PgConnection& threadConnection(quint64 poolId, const QByteArray& conninfo) {
    thread_local std::map<quint64, std::unique_ptr<PgConnection>> connections;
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
    return ApiResponse::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace

DbWorkers::DbWorkers(QByteArray conninfo, int threads, QObject* parent)
    : QObject(parent)
    , conninfo_(std::move(conninfo))
    , id_(nextPoolId++) {
    pool_.setMaxThreadCount(threads);
    // Keep threads (and their connections) alive between requests.
    pool_.setExpiryTimeout(-1);
}

DbWorkers::~DbWorkers() {
    drain();
}

void DbWorkers::drain() {
    pool_.waitForDone();
}

void DbWorkers::submit(Job job, Done done) {
    QPointer<DbWorkers> self(this);
    pool_.start([self, job = std::move(job), done = std::move(done), conninfo = conninfo_,
                 id = id_]() mutable {
        ApiResponse response;
        PgConnection* connection = nullptr;
        try {
            connection = &threadConnection(id, conninfo);
            response = job(*connection);
        } catch (const PgError& error) {
            // Services answer their own expected failures; what reaches here is the
            // database being away or a fault of ours.
            response = error.sqlState().startsWith("08")
                           ? failure(503, "PGRST000", QStringLiteral("Database not reachable"))
                           : failure(500, error.sqlState().constData(), error.message());
        } catch (const std::exception& error) {
            response = failure(500, "XX000", QString::fromUtf8(error.what()));
        }
        if (connection && connection->isOk() && response.status >= 500) {
            try {
                connection->exec("ROLLBACK");
            } catch (...) {
            }
        }
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [done = std::move(done), response = std::move(response)]() mutable {
                done(std::move(response));
            },
            Qt::QueuedConnection);
    });
}

} // namespace zestrel::backend
