// The "/" page of a signed-in member against a real backend: signing out from it.

#include "app_backend_fixture.h"
#include "core/providers.h"
#include "core/supabase_client.h"
#include "gated_http_client.h"
#include "shell_window.h"

#include <QStandardPaths>

using namespace zestrel;
using namespace zestrel::testing;

class TestShellHome : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(backend_.start(), qPrintable(backend_.error()));
        awaitTask(initSupabase({QUrl(backend_.url()), QString::fromLatin1(backend_.anonKey())},
                               std::make_unique<GatedHttpClient>(loggedNetwork(log_), &gate_),
                               std::make_shared<supabase::MemorySessionStorage>()));
    }

    void init() {
        gate_.release();
        awaitTask(AuthRepository().signUp(uniqueEmail("home"), testPassword, "Heim"));
        awaitTask(FamilyRepository().createFamily("Familie Heim"));
    }

    void cleanupTestCase() { resetSupabaseForTesting(); }

    // Signing out sends the member to the sign-in page; a server that cannot be told is
    // reported, the local sign-out holds all the same.
    void signOutFromHome_data() {
        QTest::addColumn<bool>("offline");
        QTest::newRow("online") << false;
        QTest::newRow("server unreachable") << true;
    }
    void signOutFromHome() {
        QFETCH(bool, offline);
        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view.get()));
        QTRY_COMPARE(shell.container.read(currentFamilyIdProvider).isData(), true);
        QTRY_VERIFY(shell.stackIdle());
        QCOMPARE(shell.app->router()->location(), "/");
        QQuickItem* page = shell.currentPage();
        QCOMPARE(page->objectName(), "homePlaceholderView");
        QCOMPARE(page->findChild<QObject*>("titleText")->property("text").toString(),
                 "Unsere Rezepte");

        gate_.authOffline = offline;
        shell.click(page->findChild<QQuickItem*>("signOutButton"));
        QTRY_COMPARE(shell.app->router()->location(), "/login");
        QTRY_VERIFY(shell.stackIdle());
        QCOMPARE(shell.currentPage()->property("title").toString(), "Anmelden");
        QVERIFY(!core::supabase().auth().currentSession());
        if (offline) {
            QTRY_VERIFY(shell.app->ui()->noticeVisible());
            QVERIFY2(shell.app->ui()->notice().startsWith("Fehler: "),
                     qPrintable(shell.app->ui()->notice()));
        } else {
            QTest::qWait(100);
            QVERIFY(!shell.app->ui()->noticeVisible());
        }
    }

    // A restart with a stored session while the server is down: the app still opens with the
    // member signed in and a page on screen (runs last: it replaces the backend client).
    void storedSessionWithServerDown() {
        const auto storage = std::make_shared<supabase::MemorySessionStorage>();
        const QString key = QString::fromLatin1(backend_.anonKey());
        resetSupabaseForTesting();
        awaitTask(initSupabase({QUrl(backend_.url()), key}, loggedNetwork(log_), storage));
        awaitTask(AuthRepository().signUp(uniqueEmail("offline"), testPassword, "Offline"));
        awaitTask(FamilyRepository().createFamily("Familie Offline"));

        resetSupabaseForTesting();
        awaitTask(initSupabase({QUrl(QStringLiteral("http://127.0.0.1:9")), key},
                               loggedNetwork(log_), storage));
        QVERIFY(core::supabase().auth().currentSession());

        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view.get()));
        QTRY_VERIFY(shell.loaded() && shell.stackIdle() && shell.currentPage());
        QVERIFY(shell.app->router()->location() != "/login");
        QVERIFY(core::supabase().auth().currentSession());
    }

private:
    BackendProcess backend_;
    std::shared_ptr<RequestLog> log_ = std::make_shared<RequestLog>();
    RestGate gate_;
};

QTEST_MAIN(TestShellHome)
#include "tst_shell_home.moc"
