// The application's version: one source, the build's project version, as the platform reports it.

#include "core/app_version.h"
#include "main.h"
#include "support/await_task.h"

#include <QtTest>

using namespace zestrel;

class TestAppVersion : public QObject {
    Q_OBJECT

private slots:
    void withoutBuildNumber_data() {
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("version");
        QTest::newRow("with build") << "1.4.5+20"
                                    << "1.4.5";
        QTest::newRow("without build") << "1.4.5"
                                       << "1.4.5";
        QTest::newRow("up to the first plus") << "2.0.0+7+abc"
                                              << "2.0.0";
        QTest::newRow("none reported") << ""
                                       << "";
    }
    void withoutBuildNumber() {
        QFETCH(QString, reported);
        QFETCH(QString, version);
        QCOMPARE(appVersionWithoutBuild(reported), version);
    }

    // The start reports the build's product version to the platform, and the provider reads
    // it back without the build number.
    void startReportsTheBuildsVersion() {
        QCOMPARE(productVersion(), "1.4.5+20");
        QStandardPaths::setTestModeEnabled(true);
        qunsetenv("ZESTREL_BACKEND_URL");
        qunsetenv("ZESTREL_BACKEND_KEY");
        QStringList commandLine{"quirlo_app"};
        try {
            testing::awaitTask(zestrel::main(commandLine, [](auto) {}));
        } catch (const std::exception&) {
            // No backend configured: the start ends after it has told the platform.
        }
        QCOMPARE(QCoreApplication::applicationVersion(), "1.4.5+20");
        state::ProviderContainer container;
        QCOMPARE(container.read(appVersionProvider), "1.4.5");
    }
};

QTEST_GUILESS_MAIN(TestAppVersion)
#include "tst_app_version.moc"
