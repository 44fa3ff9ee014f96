/*
 * Checks that stored preferences are written in order and report failure, and that the program's
 * start hands a client to the UI only when a backend is configured. Asynchronous work is run to
 * its end with awaitTask, which also brings exceptions out to the test.
 */
#include "core/preferences.h"
#include "main.h"
#include "support/await_task.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace zestrel;
using zestrel::testing::awaitTask;

class TestPreferencesAndStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Test mode redirects the standard locations, and the variables are cleared, so that
        // neither the settings nor the environment of the machine can configure a backend for the
        // row that expects none.
        QStandardPaths::setTestModeEnabled(true);
        qunsetenv("ZESTREL_BACKEND_URL");
        qunsetenv("ZESTREL_BACKEND_KEY");
    }

    // Writes land in the order they were made, and a fresh reader sees the last one.
    void writesKeepTheirOrder() {
        QTemporaryDir dir;
        const QString file = dir.filePath("prefs.ini");
        Preferences preferences(file, QSettings::IniFormat);
        QCOMPARE(preferences.string("active_family_id_u1"), std::nullopt);
        std::vector<QCoro::Task<void>> writes;
        // All 20 writes are started without waiting in between, and only the last is awaited. If
        // they could overtake each other, the file might end with a value other than "19".
        for (int i = 0; i < 20; ++i)
            writes.push_back(preferences.setString("active_family_id_u1", QString::number(i)));
        awaitTask(std::move(writes.back()));
        QCOMPARE(Preferences(file, QSettings::IniFormat).string("active_family_id_u1"),
                 std::optional<QString>("19"));
        // Read once more with bare QSettings, which shows that the value is on disk under exactly
        // this key.
        QCOMPARE(QSettings(file, QSettings::IniFormat).value("active_family_id_u1").toString(),
                 QString("19"));
    }

    void failedWriteThrows() {
        // A path below a regular file can never be created, so the write fails whatever rights the
        // test runs with.
        QTemporaryFile notADirectory;
        QVERIFY(notADirectory.open());
        Preferences preferences(notADirectory.fileName() + "/prefs.ini", QSettings::IniFormat);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 awaitTask(preferences.setString("theme_mode", "dark")));
    }

    void startSequence_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("started");
        QTest::newRow("no backend configured: no UI") << QStringList{"quirlo_app"} << false;
        // Nothing listens on the discard port: start-up must not wait for the network.
        QTest::newRow("unreachable backend: UI starts signed out")
            << QStringList{"quirlo_app", "--backend-url", "http://127.0.0.1:9", "--backend-key",
                           "public-key"}
            << true;
    }
    void startSequence() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, started);
        // Stays null unless the callback is called, so it doubles as the record of whether the UI
        // was started.
        std::shared_ptr<supabase::SupabaseClient> handed;
        QString failure;
        try {
            awaitTask(zestrel::main(arguments, [&](std::shared_ptr<supabase::SupabaseClient> c) {
                handed = std::move(c);
            }));
        } catch (const std::exception& e) {
            failure = e.what();
        }
        QCOMPARE(bool(handed), started);
        if (started) {
            // The UI gets a client that has loaded what was stored: nothing, here.
            QVERIFY(failure.isEmpty());
            QVERIFY(handed->auth().isInitialized());
            QCOMPARE(handed->supabaseUrl(), QUrl("http://127.0.0.1:9"));
            QCOMPARE(handed->auth().currentSession().has_value(), false);
        } else {
            // Start-up must pass on the settings error itself, not fail for some other reason.
            QVERIFY2(failure.startsWith("Backend nicht konfiguriert"), qPrintable(failure));
        }
    }
};

QTEST_GUILESS_MAIN(TestPreferencesAndStart)
#include "tst_preferences_and_start.moc"
