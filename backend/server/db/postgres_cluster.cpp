/*
 * Creates, starts and stops a PostgreSQL cluster by running initdb and pg_ctl as child processes.
 * start() settles the password and data folder, stops a leftover server, picks a port, then starts
 * the watchdog and last the server; stop() ends the server first and then releases the watchdog.
 * The steps share dataDir_, which chooseDataDir() must set before a tool runs. As root the tools
 * run through runuser, so what this process creates for them is handed to postgres first. Failures
 * are thrown as std::runtime_error.
 */
#include "db/postgres_cluster.h"

#include "core/secret_file.h"
#include "db/child_process.h"

#include <pwd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <stdexcept>
#include <unistd.h>

namespace zestrel::backend {

namespace {

bool runningAsRoot() {
    return geteuid() == 0;
}

// The entry lives in storage of the C library that a later lookup may overwrite, so use it at once
// and keep no reference.
const passwd& postgresUser() {
    const passwd* pw = getpwnam("postgres");
    if (!pw)
        throw std::runtime_error("running as root needs the system user 'postgres'");
    return *pw;
}

void giveToPostgres(const QString& path) {
    const passwd& pw = postgresUser();
    if (chown(QFile::encodeName(path).constData(), pw.pw_uid, pw.pw_gid) != 0)
        throw std::runtime_error("cannot hand " + path.toStdString() + " to user postgres");
}

// The cluster's user may pass through (not list, not write) a folder of ours.
void letOthersPass(const QString& dir) {
    // Adds execute bits to what is already set: 0700 becomes 0711.
    const QFile::Permissions wanted =
        QFile::permissions(dir) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    if (!QFile::setPermissions(dir, wanted))
        throw std::runtime_error("cannot open " + dir.toStdString() + " to user postgres");
}

// Tried as postgres itself, because root would pass the check on folders closed to that user. A
// runuser that fails or times out counts as "cannot enter".
bool postgresCanEnter(const QString& dir) {
    return runChild({QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                     QStringLiteral("--"), QStringLiteral("test"), QStringLiteral("-x"), dir},
                    {}, 30000)
        .succeeded();
}

int freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free port on 127.0.0.1");
    // The probe stops listening on return, which frees the port for PostgreSQL to bind.
    return probe.serverPort();
}

// The sh script of the watchdog: it waits for a line on its standard input. "stopped" means
// the cluster was stopped by us; the end of input means we ended without stopping it.
constexpr char watchdogScript[] = "trap '' INT HUP TERM; read -r line; "
                                  "[ \"$line\" = stopped ] || exec \"$@\" >/dev/null 2>&1";

} // namespace

PostgresCluster::PostgresCluster(QString dir, QString binDir)
    : dir_(QDir(dir).absolutePath())
    , binDir_(std::move(binDir))
    , dataDir_(dir_ + QStringLiteral("/pgdata")) {}

PostgresCluster::~PostgresCluster() {
    // An exception must not leave a destructor, so a failed stop goes unreported here; call stop()
    // to learn of it.
    try {
        stop();
    } catch (...) {
    }
}

QStringList PostgresCluster::command(const QString& tool, const QStringList& args) const {
    const QString program = binDir_ + QLatin1Char('/') + tool;
    if (runningAsRoot())
        return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"),
                           QStringLiteral("postgres"), QStringLiteral("--"), program} +
               args;
    return QStringList{program} + args;
}

QString PostgresCluster::run(const QString& tool, const QStringList& args, int timeoutMs) const {
    // Runs in the parent of the data folder, which must exist by now, so postgres does not depend
    // on the directory this process was started in.
    const ChildRun result =
        runChild(command(tool, args), QFileInfo(dataDir_).absolutePath(), timeoutMs);
    if (!result.succeeded()) {
        QString output = QString::fromLocal8Bit(result.output).trimmed();
        if (output.isEmpty())
            output = result.error.isEmpty() ? QStringLiteral("exit status %1").arg(result.exitCode)
                                            : result.error;
        throw std::runtime_error(tool.toStdString() + " failed: " + output.toStdString());
    }
    return QString::fromLocal8Bit(result.output);
}

void PostgresCluster::chooseDataDir() {
    dataDir_ = dir_ + QStringLiteral("/pgdata");
    if (!runningAsRoot())
        return;
    // The server's data folder and the folder of the cluster are ours to open to `postgres`;
    // nothing above them is.
    const QString dataFolder = QFileInfo(dir_).absolutePath();
    // For a dir_ of /srv/app/data/cluster this tests /srv/app: letOthersPass() can open the two
    // folders below it.
    const bool reachable = postgresCanEnter(QFileInfo(dataFolder).absolutePath());
    // Hashing the path gives each dir_ its own folder below the home of postgres, and the same one
    // on every run.
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(dir_), QCryptographicHash::Sha256).toHex();
    const QString ownHome = QFile::decodeName(postgresUser().pw_dir) +
                            QStringLiteral("/zestrel-backend/") +
                            QString::fromLatin1(key.left(16)) + QStringLiteral("/pgdata");
    const bool ownCluster = QFile::exists(dataDir_ + QStringLiteral("/PG_VERSION"));
    if (ownCluster && !reachable)
        throw std::runtime_error("PostgreSQL (user postgres) cannot reach " + dir_.toStdString() +
                                 ": a folder above it is closed to that user");
    // A cluster already in dir_ wins. Without one, a cluster made earlier in ownHome stays in use
    // even if dir_ has become reachable since; otherwise a new, empty one would take its place.
    if (!ownCluster && (!reachable || QFile::exists(ownHome + QStringLiteral("/PG_VERSION")))) {
        dataDir_ = ownHome;
        return;
    }
    letOthersPass(dataFolder);
    letOthersPass(dir_);
}

void PostgresCluster::initialise() {
    if (!QDir().mkpath(dir_))
        throw std::runtime_error("cannot create " + dir_.toStdString());
    // Needed for an existing cluster too, as superuserConnInfo() uses it. It stays in dir_ even
    // when the data lives elsewhere.
    password_ = readOrCreateSecret(dir_ + QStringLiteral("/superuser.pw"));
    chooseDataDir();
    if (QFile::exists(dataDir_ + QStringLiteral("/PG_VERSION")))
        return;
    const QString home = QFileInfo(dataDir_).absolutePath();
    if (!QDir().mkpath(dataDir_))
        throw std::runtime_error("cannot create " + dataDir_.toStdString());
    // initdb reads the password from a file the cluster's user can open; it goes right after.
    const QString pwFile = home + QStringLiteral("/.initdb.pw");
    {
        // The block closes the file, so the password is written out before initdb reads it.
        QFile file(pwFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write " + pwFile.toStdString());
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(password_);
    }
    if (runningAsRoot()) {
        // When the data is in dir_, home is dir_ itself and keeps its owner.
        if (!home.startsWith(dir_)) {
            // A folder of the cluster's own below its user's home.
            giveToPostgres(QFileInfo(home).absolutePath());
            giveToPostgres(home);
        }
        giveToPostgres(dataDir_);
        // Only its owner may read the file, so initdb, running as postgres, has to own it.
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
        // initdb refuses a folder that is not empty, and a PG_VERSION left behind would pass for a
        // finished cluster at the next start.
        QDir(dataDir_).removeRecursively();
        throw;
    }
    QFile::remove(pwFile);
}

// A server that an earlier run of ours left running on this folder (it crashed, or was
// killed before its watchdog existed) holds the folder: it is stopped cleanly first.
void PostgresCluster::stopLeftover() {
    QFile pidFile(dataDir_ + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    // The first line holds the server's process id; text that is no number gives 0 and ends the
    // search.
    const qint64 pid = pidFile.readLine().trimmed().toLongLong();
    if (pid <= 0)
        return;
    // Only a PostgreSQL server of this installation; a stale file PostgreSQL handles itself.
    const QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
    // Both paths are resolved through symlinks before they are compared. If the process is gone
    // the path is empty, and if its id now belongs to another program the paths differ.
    const QString postgres = QFileInfo(binDir_ + QStringLiteral("/postgres")).canonicalFilePath();
    if (running.isEmpty() || running != postgres)
        return;
    // pg_ctl gives up after 60 s, before the 90 s limit of runChild(), so its own message is
    // reported.
    run(QStringLiteral("pg_ctl"),
        {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
         QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-D"), dataDir_},
        90000);
}

void PostgresCluster::startWatchdog() {
    watchdog_ = std::make_unique<ChildWithInput>();
    QString error;
    // The word after the script becomes its $0 and the pg_ctl command its "$@", so paths with
    // spaces need no quoting.
    if (!watchdog_->start(
            QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                        QString::fromLatin1(watchdogScript),
                        QStringLiteral("zestrel-backend-watchdog")} +
                command(QStringLiteral("pg_ctl"),
                        {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-t"),
                         QStringLiteral("60"), QStringLiteral("-m"), QStringLiteral("fast"),
                         QStringLiteral("-D"), dataDir_}),
            error)) {
        watchdog_.reset();
        throw std::runtime_error("cannot start the cluster's watchdog: " + error.toStdString());
    }
}

void PostgresCluster::start() {
    if (running_)
        return;
    initialise();
    stopLeftover();
    port_ = freeLoopbackPort();
    // pg_ctl hands this string to a shell, where '' becomes an empty value: no unix socket.
    const QString options = QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 "
                                           "-c unix_socket_directories='' -c wal_level=logical "
                                           "-c max_connections=100 -c fsync=on")
                                .arg(port_);
    // Comes before the server, so that a crash of this process during pg_ctl start is covered too.
    startWatchdog();
    run(QStringLiteral("pg_ctl"),
        {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
         QStringLiteral("-D"), dataDir_, QStringLiteral("-l"),
         dataDir_ + QStringLiteral("/server.log"), QStringLiteral("-o"), options},
        90000);
    running_ = true;
}

void PostgresCluster::stop() {
    const bool wasRunning = running_;
    // Cleared before the attempt, so a second stop(), such as the destructor's, does not run
    // pg_ctl again after a failure.
    running_ = false;
    bool stopped = !wasRunning;
    std::exception_ptr failure;
    if (wasRunning) {
        try {
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"),
                 QStringLiteral("fast"), QStringLiteral("-D"), dataDir_},
                60000);
            stopped = true;
        } catch (...) {
            // Held back until the watchdog is dealt with, then rethrown.
            failure = std::current_exception();
        }
    }
    if (watchdog_) {
        // Without "stopped" the watchdog tries once more itself.
        if (stopped)
            watchdog_->write("stopped\n");
        // Ends the script's read. After "stopped" it exits at once; otherwise it runs its own
        // pg_ctl stop, whose 60 s fit within the 90 s wait.
        watchdog_->closeInput();
        watchdog_->waitForExit(90000);
        watchdog_.reset();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Useful only after start(), which sets the port and password; the port may differ after each
// start. The database name goes in unquoted, so it must be a plain word.
QByteArray PostgresCluster::superuserConnInfo(const QByteArray& database) const {
    return "host=127.0.0.1 port=" + QByteArray::number(port_) +
           " user=postgres dbname=" + database + " password='" + password_ + "' connect_timeout=10";
}

} // namespace zestrel::backend
