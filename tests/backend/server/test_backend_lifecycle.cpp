#include "backend_process.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>

using namespace zestrel::testing;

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

    // A second start on the same folder keeps the keys (and with them the data).
    void secondStartReusesTheDataDir() {
        QTemporaryDir dir;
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
