#include "backend_process.h"

#include <csignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <unistd.h>

using namespace zestrel::testing;

namespace {

// The children of a process, from /proc.
QList<qint64> childrenOf(qint64 parent, const QByteArray& command) {
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QByteArray name = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (name == command && fields.value(1).toLongLong() == parent)
            children << pid;
    }
    return children;
}

} // namespace

class BackendLifecycleTest : public QObject {
    Q_OBJECT

private slots:
    void startsServesAndStopsCleanly() {
        QTemporaryDir settingsDir;
        const QString settingsFile = settingsDir.filePath(QStringLiteral("zestrel.ini"));
        BackendProcess backend({QStringLiteral("--write-settings"), settingsFile});
        QVERIFY2(backend.start(), qPrintable(backend.error()));
        QVERIFY(backend.url().startsWith(QStringLiteral("http://127.0.0.1:")));

        // The settings the app reads name this server and its public key.
        QSettings settings(settingsFile, QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("backend/url")).toString(), backend.url());
        QCOMPARE(settings.value(QStringLiteral("backend/public_key")).toByteArray(),
                 backend.anonKey());

        // Secrets are readable by their owner only.
        const auto secret = QFileInfo(backend.dataDir() + QStringLiteral("/data/jwt.secret"));
        QVERIFY(secret.exists());
        QCOMPARE(secret.permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());

        // The gateway's key check, as a hosted project answers it.
        const auto noKey = httpRequest("GET", backend.url() + QStringLiteral("/rest/v1/recipes"));
        QCOMPARE(noKey.status, 401);
        QCOMPARE(noKey.json()["message"].toString(), QStringLiteral("No API key found in request"));
        const auto badKey = httpRequest("GET", backend.url() + QStringLiteral("/rest/v1/recipes"),
                                        {{"apikey", "not-a-key"}});
        QCOMPARE(badKey.status, 401);
        QCOMPARE(badKey.json()["message"].toString(), QStringLiteral("Invalid API key"));
        const auto unknown = httpRequest("GET", backend.url() + QStringLiteral("/nothing-here"));
        QCOMPARE(unknown.status, 404);

        QVERIFY2(backend.stop(), qPrintable(backend.output()));
    }

    // A server that dies without stopping (killed, crashed) takes its PostgreSQL along, and
    // the next start on the same folder works.
    void aKilledServerLeavesNoClusterBehind() {
        BackendProcess backend;
        QVERIFY2(backend.start(), qPrintable(backend.error()));
        const QString pidFile =
            backend.dataDir() + QStringLiteral("/data/postgres/pgdata/postmaster.pid");
        QVERIFY(QFile::exists(pidFile));
        ::kill(pid_t(backend.pid()), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(pidFile), 30000);
        QVERIFY2(backend.start(), qPrintable(backend.error()));
        QVERIFY2(backend.stop(), qPrintable(backend.output()));
    }

    // A cluster that an earlier run left running on the folder (its watchdog gone as well) is
    // stopped cleanly, and the server starts.
    void aLeftoverClusterIsStoppedFirst() {
        BackendProcess backend;
        QVERIFY2(backend.start(), qPrintable(backend.error()));
        const QString pidFile =
            backend.dataDir() + QStringLiteral("/data/postgres/pgdata/postmaster.pid");
        const QList<qint64> watchdogs = childrenOf(backend.pid(), "sh");
        QCOMPARE(watchdogs.size(), 1);
        ::kill(pid_t(watchdogs.first()), SIGKILL);
        ::kill(pid_t(backend.pid()), SIGKILL);
        QTest::qWait(1000);
        QVERIFY(QFile::exists(pidFile));
        QVERIFY2(backend.start(), qPrintable(backend.error()));
        QVERIFY2(backend.stop(), qPrintable(backend.output()));
        QVERIFY(!QFile::exists(pidFile));
    }

    // Run as root, the cluster runs as `postgres`. The server changes no permission above its
    // data folder for it; where `postgres` cannot reach the folder, the cluster lives in a
    // folder of its own.
    void asRootNothingAboveTheDataFolderIsOpened() {
        if (geteuid() != 0)
            QSKIP("only run as root");
        QTemporaryDir closed; // 0700, which `postgres` cannot pass
        const QString dataDir = closed.filePath(QStringLiteral("data"));
        const QFile::Permissions before = QFile::permissions(closed.path());
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(
            QStringLiteral(ZESTREL_BACKEND_EXE),
            {QStringLiteral("--data-dir"), dataDir, QStringLiteral("--port"), QStringLiteral("0")});
        QByteArray output;
        while (!output.contains("anon key: ") && process.waitForReadyRead(120000))
            output += process.readAll();
        QVERIFY2(output.contains("anon key: "), output.constData());
        QCOMPARE(QFile::permissions(closed.path()), before);
        QCOMPARE(QFile::permissions(dataDir) & (QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
        process.terminate();
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray key =
            QCryptographicHash::hash(QFile::encodeName(dataDir + QStringLiteral("/postgres")),
                                     QCryptographicHash::Sha256)
                .toHex()
                .left(16);
        QDir home(QStringLiteral("/var/lib/postgresql/zestrel-backend"));
        QVERIFY(home.exists(QString::fromLatin1(key) + QStringLiteral("/pgdata/PG_VERSION")));
        QDir(home.filePath(QString::fromLatin1(key))).removeRecursively();
        home.rmdir(home.path());
    }

    // A second start on the same folder keeps the keys (and with them the data).
    void secondStartReusesTheDataDir() {
        QTemporaryDir dir;
        // Run as root, the cluster (user postgres) stays inside a data folder it can reach.
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ExeOther);
        const QStringList args{QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("d")),
                               QStringLiteral("--port"), QStringLiteral("0")};
        QByteArray firstKey;
        for (int run = 0; run < 2; ++run) {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(QStringLiteral(ZESTREL_BACKEND_EXE), args);
            QByteArray output;
            while (!output.contains("anon key: ") && process.waitForReadyRead(120000))
                output += process.readAll();
            QVERIFY2(output.contains("anon key: "), output.constData());
            const QByteArray key =
                output.mid(output.indexOf("anon key: ") + 10).split('\n').first();
            const QByteArray secret = [&] {
                QFile f(dir.filePath(QStringLiteral("d/jwt.secret")));
                f.open(QIODevice::ReadOnly);
                return f.readAll();
            }();
            QVERIFY(!secret.isEmpty());
            if (run == 0)
                firstKey = secret;
            else
                QCOMPARE(secret, firstKey);
            process.terminate();
            QVERIFY(process.waitForFinished(60000));
            QCOMPARE(process.exitCode(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(BackendLifecycleTest)
#include "test_backend_lifecycle.moc"
