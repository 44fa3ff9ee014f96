#pragma once

#include <memory>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zestrel::backend {

class ChildWithInput;

// A PostgreSQL 15 cluster that lives in a folder of ours: created on first use, started on a
// free loopback port (no unix socket), stopped on request. When we run as root the cluster
// runs as the `postgres` system user, as PostgreSQL demands.
//
// The cluster does not outlive us: a watchdog process stops it when this process ends without
// stopping it (a crash, SIGKILL), and a cluster that an earlier run left running on the same
// folder is stopped before this one starts.
class PostgresCluster {
public:
    // `dir` holds the cluster (dir/pgdata) and its superuser password (dir/superuser.pw, 0600).
    // Run as root, permissions change only on `dir` and its parent, the server's data folder;
    // when the `postgres` user cannot reach them (a folder above is closed to it), the cluster
    // lives in a folder of its own below that user's home instead.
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
    // Where the cluster's files are (the folder with PG_VERSION).
    const QString& dataDir() const { return dataDir_; }

private:
    void chooseDataDir();
    void initialise();
    void stopLeftover();
    void startWatchdog();
    QStringList command(const QString& tool, const QStringList& args) const;
    QString run(const QString& tool, const QStringList& args, int timeoutMs) const;

    QString dir_;
    QString binDir_;
    QString dataDir_;
    QByteArray password_;
    int port_ = 0;
    bool running_ = false;
    std::unique_ptr<ChildWithInput> watchdog_;
};

} // namespace zestrel::backend
