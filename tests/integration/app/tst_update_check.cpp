// The update check against a real backend: versions published in app_versions (written as the
// project's owner does, past the row rules), compared with the app's own version as the start
// reports it. The table is one for the whole server, so this program runs a server of its own.
#include "core/app_version.h"
#include "core/update_check.h"
#include "db/pg_connection.h"
#include "support/app_fixture.h"

#include <QCoreApplication>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

class TestUpdateCheck : public QObject {
    Q_OBJECT

    // Any server argument makes the fixture start a server of its own.
    AppFixture app_{{QStringLiteral("--no-auth-rate-limits")}};
    std::unique_ptr<backend::PgConnection> db_;

    // A new container asks once, as the recipe list does each time it is built anew.
    std::optional<AppVersionInfo> updateInfo() {
        const auto container = app_.makeContainer();
        return awaitTask(
            [](state::ProviderContainer& c) -> QCoro::Task<std::optional<AppVersionInfo>> {
                co_return co_await c.future(updateInfoProvider);
            }(*container));
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        // What the module entry reports to the platform at start.
        QCoreApplication::setApplicationVersion(productVersion());
        QVERIFY2(app_.start(), qPrintable(app_.error()));
        QVERIFY(app_.backend().own());
        const QByteArray conninfo = app_.backend().own()->superuserConninfo();
        QVERIFY(!conninfo.isEmpty());
        db_ = std::make_unique<backend::PgConnection>(conninfo);
        app_.signUpFresh();
        // The table below is written against this version.
        QCOMPARE(app_.container().read(appVersionProvider), QString("1.4.5"));
    }
    void cleanupTestCase() {
        db_.reset();
        app_.stop();
    }

    void publishedVersion_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("version"); // empty: no row
        QTest::addColumn<bool>("update");
        const QString windows = QStringLiteral("windows");
        QTest::newRow("newer patch") << windows << "1.4.6" << true;
        QTest::newRow("newer minor, by number not text") << windows << "1.10.0" << true;
        QTest::newRow("a fourth part") << windows << "1.4.5.1" << true;
        QTest::newRow("newer major with a suffix") << windows << "2.0.0-beta" << true;
        QTest::newRow("the same") << windows << "1.4.5" << false;
        QTest::newRow("the same with a zero part") << windows << "1.4.5.0" << false;
        QTest::newRow("older patch") << windows << "1.4.4" << false;
        QTest::newRow("shorter, older") << windows << "1.4" << false;
        QTest::newRow("older major, larger parts") << windows << "0.99.99" << false;
        QTest::newRow("a suffixed part counts as 0") << windows << "1.4.6-rc1" << false;
        QTest::newRow("only another platform") << "linux"
                                               << "9.0.0" << false;
        QTest::newRow("no row") << windows << "" << false;
    }
    void publishedVersion() {
        QFETCH(QString, platform);
        QFETCH(QString, version);
        QFETCH(bool, update);

        db_->exec("delete from public.app_versions");
        if (!version.isEmpty())
            db_->exec("insert into public.app_versions "
                      "(platform, latest_version, download_url, release_notes) "
                      "values ($1, $2, $3, $4)",
                      {platform.toUtf8(), version.toUtf8(),
                       QByteArray("https://zestrel.example/download/") + version.toUtf8(),
                       QByteArray("Neu: Wochenplan drucken")});

        app_.log().clear();
        const std::optional<AppVersionInfo> info = updateInfo();
        QCOMPARE(info.has_value(), update);
        if (update) {
            QCOMPARE(info->latestVersion(), version);
            QCOMPARE(info->downloadUrl(), "https://zestrel.example/download/" + version);
            QCOMPARE(info->releaseNotes(), std::optional<QString>("Neu: Wochenplan drucken"));
        }
        // One request, for this platform's row.
        QCOMPARE(app_.log().requests.size(), 1);
        const QUrl sent = app_.log().requests.first().url;
        QVERIFY2(sent.path().endsWith("/rest/v1/app_versions"), qPrintable(sent.toString()));
        QVERIFY2(sent.query(QUrl::FullyDecoded).contains("platform=eq.windows"),
                 qPrintable(sent.toString()));
    }
};

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
