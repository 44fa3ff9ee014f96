// The app's router as it runs: the router provider in a real container, refreshed by the auth
// events and the active family of a real backend.

#include "core/providers.h"
#include "shell/app_routes.h"
#include "support/app_fixture.h"
#include "support/gated_http_client.h"

#include <QStandardPaths>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;
using state::ProviderContainer;

namespace {

// Lists the whole stack from the bottom page up: after go("/family") and push("/family/create") it
// gives {"/family", "/family/create"}. Comparing this list instead of location() alone also
// catches a page left lying underneath.
QStringList locations(const Router& router) {
    QStringList out;
    for (const Page& page : router.stack())
        out << page.location;
    return out;
}

} // namespace

class TestRouterProvider : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        AppClientOptions options;
        // Every REST request of the client has to pass gate_, so a test can hold its family
        // requests back or make them fail.
        options.network = [this](std::unique_ptr<supabase::HttpClient> network) {
            return std::make_unique<GatedHttpClient>(std::move(network), &gate_);
        };
        QVERIFY2(app_.start(std::move(options)), qPrintable(app_.error()));
    }

    void init() {
        // The gate opens first: a test that stopped halfway may have left it on Hold or Offline,
        // and neither the sign-out nor the next test should start under that.
        gate_.release();
        app_.signOutIfSignedIn();
    }

    void cleanupTestCase() { app_.stop(); }

    // One router for the whole run, built from the container it lives in.
    void oneRouterPerContainer() {
        ProviderContainer container(app_.containerOptions());
        const auto router = container.read(routerProvider);
        QVERIFY(router);
        // Compares the pointers: a second read hands out the same router, while the second
        // container below builds one of its own.
        QCOMPARE(container.read(routerProvider), router);
        ProviderContainer other(app_.containerOptions());
        QVERIFY(other.read(routerProvider) != router);
    }

    void signedOutReachesOnlyTheSignInScreens_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("shown");
        QTest::newRow("settings") << "/settings"
                                  << "/login";
        QTest::newRow("recipe list") << "/"
                                     << "/login";
        QTest::newRow("family") << "/family"
                                << "/login";
        QTest::newRow("signup") << "/signup"
                                << "/signup";
    }
    void signedOutReachesOnlyTheSignInScreens() {
        QFETCH(QString, target);
        QFETCH(QString, shown);
        ProviderContainer container(app_.containerOptions());
        const auto router = container.read(routerProvider);
        QCOMPARE(locations(*router), QStringList{"/login"});
        router->go(target);
        // The expected list has one entry, so go() must replace the page that was there and not
        // stack a new one on "/login".
        QCOMPARE(locations(*router), QStringList{shown});
    }

    // Signing in leaves "/login" at once and waits on "/" until the families are known.
    void signInWaitsForTheFamilyThenSendsToFamily() {
        ProviderContainer container(app_.containerOptions());
        const auto router = container.read(routerProvider);
        QCOMPARE(router->location(), "/login");

        // The gate closes before the sign-up so that the family request following it is caught.
        // Set afterwards, the request could already be answered and the loading phase would never
        // be seen.
        gate_.mode = RestGate::Mode::Hold;
        awaitTask(AuthRepository(app_.client())
                      .signUp(uniqueEmail("ohne-familie"), testPassword, "Ohne"));
        QTRY_COMPARE(router->location(), "/");
        // A held request proves that the families are really being asked for, and that the
        // provider is not just idle.
        QTRY_VERIFY(gate_.held > 0);
        QVERIFY(container.read(currentFamilyIdProvider).isLoading());

        router->go("/meal-plan");
        QCOMPARE(locations(*router), QStringList{"/meal-plan"});
        // While the family is unknown a chosen target has to stay. The short wait gives a late
        // redirect the chance to show itself before the second comparison.
        QTest::qWait(50);
        QCOMPARE(locations(*router), QStringList{"/meal-plan"});

        gate_.release();
        // The answer names no family, so the router moves from "/meal-plan" to "/family" by
        // itself, without a navigation call from the test.
        QTRY_COMPARE(locations(*router), QStringList{"/family"});
        QVERIFY(container.read(currentFamilyIdProvider).isData());

        router->push("/family/create");
        QCOMPARE(locations(*router), (QStringList{"/family", "/family/create"}));
    }

    // Founding a family keeps the create screen open; closing it leads on to the recipes. Then
    // the family screens close, the join screen stays open, and signing out ends on "/login".
    void withFamily() {
        // Here the session exists before the container does, the reverse of the test above: the
        // router starts out with a signed-in user.
        awaitTask(
            AuthRepository(app_.client()).signUp(uniqueEmail("familie"), testPassword, "Mit"));
        ProviderContainer container(app_.containerOptions());
        const auto router = container.read(routerProvider);
        QTRY_COMPARE(locations(*router), QStringList{"/family"});
        router->push("/family/create");

        // The family is founded through the repository, past the container, which learns of it
        // only through the invalidation that follows.
        awaitTask(FamilyRepository(app_.client()).createFamily("Familie Test"));
        container.invalidate(userFamiliesProvider);
        // isData() alone would not do: having no family is data too, with an empty optional. The
        // wait therefore asks for a value inside.
        QTRY_VERIFY(container.read(currentFamilyIdProvider).isData() &&
                    container.read(currentFamilyIdProvider).value().has_value());
        QTest::qWait(20);
        QCOMPARE(locations(*router), (QStringList{"/family", "/family/create"}));
        // Popping uncovers "/family", which a user with an active family is not shown, so the
        // stack goes from {"/family", "/family/create"} to {"/"}.
        QVERIFY(router->pop());
        QCOMPARE(locations(*router), QStringList{"/"});

        const QList<QPair<QString, QString>> cases = {{"/login", "/"},
                                                      {"/family", "/"},
                                                      {"/family/join", "/family/join"},
                                                      {"/recipe/import", "/recipe/import"},
                                                      {"/meal-plan", "/meal-plan"}};
        for (const auto& [target, shown] : cases) {
            router->go(target);
            QCOMPARE(router->location(), shown);
        }

        router->go("/");
        // A second page on the stack shows that signing out clears all of it and not just the top.
        router->push("/recipe/r-1");
        awaitTask(AuthRepository(app_.client()).signOut());
        QTRY_COMPARE(locations(*router), QStringList{"/login"});
    }

    // Families that cannot be loaded count as none: the user can still found, join or leave.
    void familiesThatFailToLoadSendToFamily() {
        awaitTask(
            AuthRepository(app_.client()).signUp(uniqueEmail("offline"), testPassword, "Offline"));
        // The family is founded while the backend can still be reached, so "/family" below can
        // only come from the failed load, not from a missing membership.
        awaitTask(FamilyRepository(app_.client()).createFamily("Unerreichbar"));
        gate_.mode = RestGate::Mode::Offline;
        ProviderContainer container(app_.containerOptions());
        const auto router = container.read(routerProvider);
        QTRY_VERIFY(container.read(currentFamilyIdProvider).hasError());
        QTRY_COMPARE(locations(*router), QStringList{"/family"});
        router->go("/family/join");
        QCOMPARE(router->location(), "/family/join");

        // Back online, the automatic retry finds the family.
        gate_.release();
        // "/family/join" stays open with or without a family, so the retry's success would not
        // show there. From "/family" it does, as the redirect to "/".
        router->go("/family");
        QTRY_COMPARE(locations(*router), QStringList{"/"});
    }

private:
    // Declared before app_ and so destroyed after it: the HTTP client inside app_ holds a pointer
    // to this gate.
    RestGate gate_;
    AppFixture app_;
};

QTEST_GUILESS_MAIN(TestRouterProvider)
#include "tst_router_provider.moc"
