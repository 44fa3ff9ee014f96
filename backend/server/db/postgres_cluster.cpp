#include "db/postgres_cluster.h"

#include "core/secret_file.h"

#include <grp.h>
#include <pwd.h>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <stdexcept>
#include <unistd.h>

namespace zestrel::backend {

namespace {

bool runningAsRoot() {
    return geteuid() == 0;
}

void giveToPostgres(const QString& path) {
    const passwd* pw = getpwnam("postgres");
    if (!pw)
        throw std::runtime_error("running as root needs the system user 'postgres'");
    if (chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + path.toStdString() + " to user postgres");
}

// PostgreSQL runs as `postgres` and must reach its folder: every folder above it gets search
// permission (x) for others where it lacks it; nothing becomes listable or writable.
void letPostgresReach(const QString& dir) {
    QDir current(QDir(dir).absolutePath());
    for (;;) {
        const QFile::Permissions permissions = QFile::permissions(current.path());
        if (!(permissions & QFile::ExeOther) &&
            !QFile::setPermissions(current.path(), permissions | QFile::ExeOther))
            throw std::runtime_error("PostgreSQL (user postgres) cannot reach " +
                                     current.path().toStdString());
        if (current.isRoot() || !current.cdUp())
            break;
    }
}

int freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free port on 127.0.0.1");
    return probe.serverPort();
}

} // namespace

PostgresCluster::PostgresCluster(QString dir, QString binDir)
    : dir_(std::move(dir))
    , binDir_(std::move(binDir))
    , dataDir_(dir_ + QStringLiteral("/pgdata")) {}

PostgresCluster::~PostgresCluster() {
    try {
        stop();
    } catch (...) {
    }
}

QString PostgresCluster::run(const QString& tool, const QStringList& args, int timeoutMs) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(dir_);
    const QString program = binDir_ + QLatin1Char('/') + tool;
    if (runningAsRoot())
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--"), program} +
                          args);
    else
        process.start(program, args);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
        throw std::runtime_error(tool.toStdString() + " failed: " +
                                 (output.isEmpty() ? process.errorString() : output).toStdString());
    }
    return QString::fromLocal8Bit(process.readAll());
}

void PostgresCluster::initialise() {
    QDir().mkpath(dir_);
    password_ = readOrCreateSecret(dir_ + QStringLiteral("/superuser.pw"));
    if (QFile::exists(dataDir_ + QStringLiteral("/PG_VERSION")))
        return;
    QDir().mkpath(dataDir_);
    // initdb reads the password from a file the cluster's user can open; it goes right after.
    const QString pwFile = dir_ + QStringLiteral("/.initdb.pw");
    {
        QFile file(pwFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write " + pwFile.toStdString());
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(password_);
    }
    if (runningAsRoot()) {
        letPostgresReach(dir_);
        giveToPostgres(dataDir_);
        giveToPostgres(pwFile);
    }
    try {
        run(QStringLiteral("initdb"),
            {QStringLiteral("-D"), dataDir_, QStringLiteral("-U"), QStringLiteral("postgres"),
             QStringLiteral("--auth=scram-sha-256"), QStringLiteral("--pwfile=") + pwFile,
             QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8")},
            120000);
    } catch (...) {
        QFile::remove(pwFile);
        QDir(dataDir_).removeRecursively();
        throw;
    }
    QFile::remove(pwFile);
}

void PostgresCluster::start() {
    if (running_)
        return;
    initialise();
    port_ = freeLoopbackPort();
    const QString options = QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 "
                                           "-c unix_socket_directories='' -c wal_level=logical "
                                           "-c max_connections=100 -c fsync=on")
                                .arg(port_);
    run(QStringLiteral("pg_ctl"),
        {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
         QStringLiteral("-D"), dataDir_, QStringLiteral("-l"),
         dataDir_ + QStringLiteral("/server.log"), QStringLiteral("-o"), options},
        90000);
    running_ = true;
}

void PostgresCluster::stop() {
    if (!running_)
        return;
    running_ = false;
    run(QStringLiteral("pg_ctl"),
        {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"), QStringLiteral("fast"),
         QStringLiteral("-D"), dataDir_},
        60000);
}

QByteArray PostgresCluster::superuserConnInfo(const QByteArray& database) const {
    return "host=127.0.0.1 port=" + QByteArray::number(port_) +
           " user=postgres dbname=" + database + " password='" + password_ + "' connect_timeout=10";
}

} // namespace zestrel::backend
