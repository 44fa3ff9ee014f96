/*
 * Owns the server's parts and sets the order in which they come up and go down. start() makes the
 * keys, prepares the database, opens the worker pools and the listener, then registers services
 * whose handlers hold raw pointers to members here. The services share one session gate.
 */
#pragma once

#include "auth/attempt_limits.h"
#include "auth/auth_service.h"
#include "core/jwt.h"
#include "core/session_gate.h"
#include "db/postgres_cluster.h"
#include "realtime/realtime_service.h"
#include "rest/rest_identity.h"
#include "rest/rest_service.h"
#include "rest/schema_cache.h"
#include "server/api_server.h"
#include "server/backend_options.h"
#include "server/db_workers.h"
#include "storage/storage_service.h"

#include <memory>
#include <QObject>

namespace zestrel::backend {

// The whole server: database (own cluster or given URL), schema, keys, services, listener.
class BackendApp : public QObject {
    Q_OBJECT
public:
    explicit BackendApp(BackendOptions options, QObject* parent = nullptr);
    ~BackendApp() override;

    // Throws std::runtime_error with a readable message when anything fails.
    void start();
    // Drains the worker pools after the listener is gone and before the cluster stops, so the
    // database outlives the connections to it.
    void stop();

    QString url() const;
    const QByteArray& anonKey() const { return anonKey_; }

private:
    void prepareDatabase();
    void registerServices();
    void writeSettings() const;

    BackendOptions options_;
    std::unique_ptr<PostgresCluster> cluster_;
    QByteArray superuserConninfo_;
    QByteArray authenticatorConninfo_;
    std::unique_ptr<Jwt> jwt_;
    QByteArray anonKey_;
    SessionGate sessions_;
    AuthLimits authLimits_;
    std::unique_ptr<AuthService> auth_;
    SchemaCache schema_;
    std::unique_ptr<RestService> rest_;
    std::unique_ptr<RestIdentity> restIdentity_;
    std::unique_ptr<StorageService> storage_;
    std::unique_ptr<RealtimeService> realtime_;
    std::unique_ptr<DbWorkers> adminWorkers_;
    std::unique_ptr<DbWorkers> apiWorkers_;
    std::unique_ptr<ApiServer> server_;
    // Filled from listen(), so with a requested port of 0 url() is right once the listener is
    // open.
    int port_ = 0;
};

} // namespace zestrel::backend
