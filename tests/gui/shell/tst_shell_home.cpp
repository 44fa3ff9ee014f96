// The "/" page of a signed-in member against a real backend: signing out from it.

#include "core/providers.h"
#include "core/supabase_client.h"
#include "shell_window.h"
#include "supabase/network_http_client.h"
#include "support/app_fixture.h"
#include "support/gated_http_client.h"

#include <QStandardPaths>

using namespace zestrel;
using namespace zestrel::testing;

class TestShellHome : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(app_.start(gatedNetwork(&gate_)), qPrintable(app_.error()));
    }

    void init() {
        gate_.release();
        awaitTask(AuthRepository(app_.client()).signUp(uniqueEmail("home"), testPassword, "Heim"));
        awaitTask(FamilyRepository(app_.client()).createFamily("Familie Heim"));
    }

    void cleanupTestCase() { app_.stop(); }

    // Signing out, from the settings reached through the list's gear, sends the member to the
    // sign-in page; a server that cannot be told is reported, the local sign-out holds all the
    // same.
    void signOutFromHome_data() {
        QTest::addColumn<bool>("offline");
        QTest::newRow("online") << false;
        QTest::newRow("server unreachable") << true;
    }
    void signOutFromHome() {
        QFETCH(bool, offline);
        ShellWindow shell(app_.sharedClient());
        QVERIFY(QTest::qWaitForWindowExposed(shell.view()));
        QTRY_COMPARE(shell.container().read(currentFamilyIdProvider).isData(), true);
        QTRY_VERIFY(shell.stackIdle());
        QCOMPARE(shell.router().location(), "/");
        QQuickItem* page = shell.currentPage();
        QCOMPARE(page->objectName(), "recipeListView");
        QCOMPARE(page->findChild<QObject*>("titleText")->property("text").toString(),
                 "Unsere Rezepte");

        shell.click(page->findChild<QQuickItem*>("settingsButton"));
        QTRY_COMPARE(shell.router().location(), "/settings");
        QTRY_VERIFY(shell.stackIdle());
        gate_.authOffline = offline;
        shell.click(shell.currentPage()->findChild<QQuickItem*>("signOutButton"));
        QTRY_COMPARE(shell.router().location(), "/login");
        QTRY_VERIFY(shell.stackIdle());
        QCOMPARE(shell.currentPage()->property("title").toString(), "Anmelden");
        QVERIFY(!app_.client().auth().currentSession());
        if (offline) {
            QTRY_VERIFY(shell.ui().noticeVisible());
            QVERIFY2(shell.ui().notice().startsWith("Abgemeldet. Die Sitzung konnte auf dem "
                                                    "Server nicht beendet werden: "),
                     qPrintable(shell.ui().notice()));
        } else {
            QTest::qWait(100);
            QVERIFY(!shell.ui().noticeVisible());
        }
    }

    // A restart with a stored session while the server is down: the app still opens with the
    // member signed in and a page on screen.
    void storedSessionWithServerDown() {
        const auto storage = std::make_shared<supabase::MemorySessionStorage>();
        auto before = awaitTask(initSupabase(
            {QUrl(app_.backend().url()), QString::fromLatin1(app_.backend().anonKey())},
            std::make_unique<supabase::NetworkHttpClient>(), storage));
        awaitTask(AuthRepository(*before).signUp(uniqueEmail("offline"), testPassword, "Offline"));
        awaitTask(FamilyRepository(*before).createFamily("Familie Offline"));
        before.reset();

        const auto after = offlineClient(storage, app_.backend().anonKey());
        QVERIFY(after->auth().currentSession());

        ShellWindow shell(after);
        QVERIFY(QTest::qWaitForWindowExposed(shell.view()));
        QTRY_VERIFY(shell.loaded() && shell.stackIdle() && shell.currentPage());
        QVERIFY(shell.router().location() != "/login");
        QVERIFY(after->auth().currentSession());
    }

private:
    RestGate gate_;
    AppFixture app_;
};

QTEST_MAIN(TestShellHome)
#include "tst_shell_home.moc"
