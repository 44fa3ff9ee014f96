#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zestrel::backend {

// A PostgreSQL 15 cluster that lives in a folder of ours: created on first use, started on a
// free loopback port (no unix socket), stopped on request. When we run as root the cluster
// runs as the `postgres` system user, as PostgreSQL demands.
class PostgresCluster {
public:
    // `dir` holds the cluster (dir/pgdata) and its superuser password (dir/superuser.pw, 0600).
    explicit PostgresCluster(QString dir,
                             QString binDir = QStringLiteral("/usr/lib/postgresql/15/bin"));
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Creates the cluster when missing, then starts it; throws std::runtime_error with the
    // tool's own output when that fails.
    void start();
    void stop();
    bool isRunning() const { return running_; }

    int port() const { return port_; }
    QByteArray superuserConnInfo(const QByteArray& database = "postgres") const;

private:
    void initialise();
    QString run(const QString& tool, const QStringList& args, int timeoutMs) const;

    QString dir_;
    QString binDir_;
    QString dataDir_;
    QByteArray password_;
    int port_ = 0;
    bool running_ = false;
};

} // namespace zestrel::backend
