/*
 * Checks who may see which location of the app and which screen each location opens. decision()
 * calls accessRedirect directly with every input spelled out, and routes() matches against the
 * real route table with no rule attached. The remaining tests join both through Session, whose
 * router asks the access rule on each navigation to a known location. They change the session's
 * fields and then navigate or call refresh(), since the fields send no signal of their own, and
 * compare the resulting page stack.
 */
#include "core/router/access_rule.h"
#include "core/router/app_router.h"
#include "shell/app_routes.h"

#include <QSignalSpy>
#include <QTest>

using namespace zestrel;
using Kind = ActiveFamilyState::Kind;

// Lets the test tables carry Kind as a column type; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(zestrel::ActiveFamilyState::Kind)

namespace {

// The rule's live inputs, changed by the test between navigations.
struct Session {
    bool signedIn = false;
    ActiveFamilyState family = ActiveFamilyState::loading();
    // Locations put to the rule, in order, including those that were allowed to stay.
    QStringList asked;

    std::unique_ptr<Router> router() {
        // Both lambdas read the session at the moment of each decision, so a changed field counts
        // from the next navigation or refresh(). They hold its address, so the session must
        // outlive the router and stay where it is; the tests declare it first for that reason.
        auto rule = makeAccessRule([this] { return signedIn; }, [this] { return family; });
        return std::make_unique<Router>(appRouteTable(), appStartLocation,
                                        [this, rule](const QString& location) {
                                            // Logged before the rule answers, so each hop of a
                                            // redirect chain leaves its own entry.
                                            asked << location;
                                            return rule(location);
                                        });
    }
};

// Lists the stack from the bottom page to the top one.
QStringList locations(const Router& router) {
    QStringList out;
    for (const Page& page : router.stack())
        out << page.location;
    return out;
}

// Stands in for the import's draft; the router carries any payload unchanged.
struct Draft {
    QString title;
};

} // namespace

class AppRouterTest : public QObject {
    Q_OBJECT

private slots:
    void decision_data();
    void decision();
    void routes_data();
    void routes();

    void signInWithoutFamilyEndsOnFamily();
    void familyLoadingThenAbsent();
    void signedOutIsSentToLogin();
    void familyScreensWithFamily();
    void recipeFormPayload();
};

void AppRouterTest::decision_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("location");
    QTest::addColumn<Kind>("family");
    QTest::addColumn<QString>("target"); // empty: stay

    const QString stay;
    // signed out
    QTest::newRow("out /login") << false << "/login" << Kind::Absent << stay;
    QTest::newRow("out /signup") << false << "/signup" << Kind::Family << stay;
    QTest::newRow("out /login loading") << false << "/login" << Kind::Loading << stay;
    // Signed out is settled before the family is looked at, so a family that is still loading does
    // not delay the way to "/login".
    QTest::newRow("out /") << false << "/" << Kind::Loading << "/login";
    QTest::newRow("out /settings") << false << "/settings" << Kind::Family << "/login";
    QTest::newRow("out /family") << false << "/family" << Kind::Absent << "/login";
    // The sign-in screens are compared as whole paths; a mere prefix such as "/loginx" does not
    // open them.
    QTest::newRow("out /loginx") << false << "/loginx" << Kind::Failure << "/login";
    QTest::newRow("out unknown") << false << "/nope" << Kind::Absent << "/login";
    // signed in, on the sign-in screens: before the family is even asked
    QTest::newRow("in /login loading") << true << "/login" << Kind::Loading << "/";
    QTest::newRow("in /signup family") << true << "/signup" << Kind::Family << "/";
    QTest::newRow("in /login absent") << true << "/login" << Kind::Absent << "/";
    // loading: no decision
    QTest::newRow("in / loading") << true << "/" << Kind::Loading << stay;
    // Redirecting here could send a user who has a family to the choice screen just because the
    // answer has not arrived yet.
    QTest::newRow("in /family loading") << true << "/family" << Kind::Loading << stay;
    QTest::newRow("in /meal-plan loading") << true << "/meal-plan" << Kind::Loading << stay;
    // with a family
    QTest::newRow("in /family family") << true << "/family" << Kind::Family << "/";
    // With a family only the exact "/family" is left for "/". Its subpaths stay open, and so does
    // "/family/" when the function is called directly with the slash.
    QTest::newRow("in /family/ family") << true << "/family/" << Kind::Family << stay;
    QTest::newRow("in /family/join family") << true << "/family/join" << Kind::Family << stay;
    QTest::newRow("in /family/create family") << true << "/family/create" << Kind::Family << stay;
    QTest::newRow("in /familyx family") << true << "/familyx" << Kind::Family << stay;
    QTest::newRow("in / family") << true << "/" << Kind::Family << stay;
    QTest::newRow("in /recipe/1 family") << true << "/recipe/1" << Kind::Family << stay;
    QTest::newRow("in unknown family") << true << "/nope" << Kind::Family << stay;
    // without a family
    QTest::newRow("in /family absent") << true << "/family" << Kind::Absent << stay;
    QTest::newRow("in /family/create absent") << true << "/family/create" << Kind::Absent << stay;
    // A failed family lookup is treated like an absent family: the "/family" screens stay, the
    // others lead there.
    QTest::newRow("in /family/join failure") << true << "/family/join" << Kind::Failure << stay;
    QTest::newRow("in /family/ failure") << true << "/family/" << Kind::Failure << stay;
    // Without a family the test is a plain prefix, so "/familyx" passes as well, while "/Family"
    // below fails on its case.
    QTest::newRow("in /familyx absent") << true << "/familyx" << Kind::Absent << stay;
    QTest::newRow("in / absent") << true << "/" << Kind::Absent << "/family";
    QTest::newRow("in /meal-plan absent") << true << "/meal-plan" << Kind::Absent << "/family";
    QTest::newRow("in /settings failure") << true << "/settings" << Kind::Failure << "/family";
    QTest::newRow("in /Family absent") << true << "/Family" << Kind::Absent << "/family";
    QTest::newRow("in unknown failure") << true << "/nope" << Kind::Failure << "/family";
}

void AppRouterTest::decision() {
    QFETCH(bool, signedIn);
    QFETCH(QString, location);
    QFETCH(Kind, family);
    QFETCH(QString, target);

    // The id is filled only for Kind::Family; the other kinds carry an empty one.
    const ActiveFamilyState state{family, family == Kind::Family ? "f-1" : QString()};
    const std::optional<QString> result = accessRedirect(signedIn, location, state);
    QCOMPARE(result.value_or(QString()), target);
    // The line above reads nullopt and an empty target as the same thing. This one tells them
    // apart, so a rule that redirects to an empty string fails.
    QCOMPARE(result.has_value(), !target.isEmpty());
}

void AppRouterTest::routes_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("id");

    QTest::newRow("login") << "/login"
                           << "LoginScreen"
                           << "";
    QTest::newRow("signup") << "/signup"
                            << "SignupScreen"
                            << "";
    QTest::newRow("family") << "/family"
                            << "FamilyChoiceScreen"
                            << "";
    QTest::newRow("family create") << "/family/create"
                                   << "CreateFamilyScreen"
                                   << "";
    QTest::newRow("family join") << "/family/join"
                                 << "JoinFamilyScreen"
                                 << "";
    QTest::newRow("list") << "/"
                          << "RecipeListScreen"
                          << "";
    // "new" would also fit a parameter in the same place. Routes are tried in table order, so
    // "/recipe/new" and "/recipe/import" must come before "/recipe/:id", or they would open the
    // detail screen with the id "new" or "import".
    QTest::newRow("new") << "/recipe/new"
                         << "RecipeFormScreen"
                         << "";
    QTest::newRow("import") << "/recipe/import"
                            << "RecipeImportScreen"
                            << "";
    // Shares its screen with "/recipe/new"; the id parameter is what sets the two apart.
    QTest::newRow("edit") << "/recipe/r-7/edit"
                          << "RecipeFormScreen"
                          << "r-7";
    QTest::newRow("detail") << "/recipe/r-7"
                            << "RecipeDetailScreen"
                            << "r-7";
    QTest::newRow("settings") << "/settings"
                              << "SettingsScreen"
                              << "";
    QTest::newRow("shopping list") << "/shopping-list"
                                   << "ShoppingListScreen"
                                   << "";
    QTest::newRow("meal plan") << "/meal-plan"
                               << "MealPlanScreen"
                               << "";
    QTest::newRow("admin") << "/admin"
                           << "AdminScreen"
                           << "";
    QTest::newRow("converter") << "/unit-converter"
                               << "UnitConverterScreen"
                               << "";
    // Matching goes by whole segments, so "/recipes" is not taken for "/recipe" plus something.
    QTest::newRow("unknown") << "/recipes" << Router::errorScreen << "";
    QTest::newRow("recipe without id") << "/recipe" << Router::errorScreen << "";
}

void AppRouterTest::routes() {
    QFETCH(QString, location);
    QFETCH(QString, screen);
    QFETCH(QString, id);

    // Matching alone: the gate would send some of these elsewhere.
    Router router(appRouteTable(), appStartLocation);
    router.push(location);

    QCOMPARE(router.top().location, location);
    QCOMPARE(router.top().screen, screen);
    // value() gives an empty string for a missing key, which is why routes without a parameter
    // expect "".
    QCOMPARE(router.top().params.value("id"), id);
}

void AppRouterTest::signInWithoutFamilyEndsOnFamily() {
    Session session;
    auto router = session.router();
    // The start location "/" was already redirected while the router was being built.
    QCOMPARE(locations(*router), QStringList{"/login"});

    // Signed in on "/login" once the family is known to be absent.
    session.signedIn = true;
    session.family = ActiveFamilyState::absent();
    // Drops what was asked during construction, so the list below holds the refresh alone.
    session.asked.clear();
    router->refresh();
    // A chain of two hops: "/login" leads to "/" because the user is signed in, "/" leads to
    // "/family" because there is no family, and "/family" may stay.
    QCOMPARE(session.asked, (QStringList{"/login", "/", "/family"}));
    QCOMPARE(locations(*router), QStringList{"/family"});
    QCOMPARE(router->top().screen, "FamilyChoiceScreen");

    router->push("/family/create");
    // Without a redirect a push adds to the stack, so the choice screen remains underneath.
    QCOMPARE(locations(*router), (QStringList{"/family", "/family/create"}));
}

void AppRouterTest::familyLoadingThenAbsent() {
    Session session{true, ActiveFamilyState::loading(), {}};
    auto router = session.router();
    // While the family is loading the rule makes no decision, so the start page stays, as does
    // "/meal-plan" below.
    QCOMPARE(locations(*router), QStringList{"/"});

    router->go("/meal-plan");
    QCOMPARE(locations(*router), QStringList{"/meal-plan"});

    session.family = ActiveFamilyState::absent();
    // Only now is the open page decided on again; changing the session alone moves nothing.
    router->refresh();
    QCOMPARE(locations(*router), QStringList{"/family"});
}

void AppRouterTest::signedOutIsSentToLogin() {
    Session session;
    auto router = session.router();
    router->go("/settings");
    QCOMPARE(locations(*router), QStringList{"/login"});
    router->push("/signup");
    // "/signup" is open to signed-out users, so the push stacks up instead of being redirected.
    QCOMPARE(locations(*router), (QStringList{"/login", "/signup"}));

    // Signing out deep inside the app drops the whole stack.
    session.signedIn = true;
    session.family = ActiveFamilyState::family("f-1");
    router->go("/");
    router->push("/recipe/r-1");
    session.signedIn = false;
    // The top page "/recipe/r-1" is refused, and a redirect replaces the whole stack, so no page
    // of the signed-in area is left below "/login" to go back to.
    router->refresh();
    QCOMPARE(locations(*router), QStringList{"/login"});
}

void AppRouterTest::familyScreensWithFamily() {
    Session session{true, ActiveFamilyState::family("f-1"), {}};
    auto router = session.router();

    router->go("/family");
    QCOMPARE(locations(*router), QStringList{"/"});
    // The router hands the rule the matched path without its trailing slash, so the rule sees
    // "/family" and redirects. That differs from the "/family/" row in decision_data, where the
    // function gets the raw text.
    router->go("/family/");
    QCOMPARE(locations(*router), QStringList{"/"});
    router->go("/login");
    QCOMPARE(locations(*router), QStringList{"/"});
    router->go("/family/join");
    QCOMPARE(locations(*router), QStringList{"/family/join"});

    // Founding a family: the create screen stays open, closing it leaves "/family" for "/".
    session.family = ActiveFamilyState::absent();
    router->go("/family");
    router->push("/family/create");
    // Passes through loading, as a reload of the family would. No decision is made in that state,
    // so the create screen survives the refresh.
    session.family = ActiveFamilyState::loading();
    router->refresh();
    session.family = ActiveFamilyState::family("f-2");
    router->refresh();
    // "/family" would be refused by now, but a refresh decides on the top page only, so it stays
    // below until it is uncovered.
    QCOMPARE(locations(*router), (QStringList{"/family", "/family/create"}));
    // Uncovering "/family" asks the rule about it, which sends it to "/". The pop still reports
    // success.
    QVERIFY(router->pop());
    QCOMPARE(locations(*router), QStringList{"/"});
    QCOMPARE(router->top().screen, "RecipeListScreen");
}

void AppRouterTest::recipeFormPayload() {
    Session session{true, ActiveFamilyState::family("f-1"), {}};
    auto router = session.router();

    router->push("/recipe/import");
    QCOMPARE(router->top().screen, "RecipeImportScreen");
    QVERIFY(router->top().params.isEmpty());

    router->push("/recipe/new", Draft{"Linsensuppe"});
    QCOMPARE(router->top().screen, "RecipeFormScreen");
    // The pointer form of any_cast gives null for a wrong type or an empty payload instead of
    // throwing. The result points into the router's page, so it must not be used after the next
    // navigation.
    const Draft* draft = std::any_cast<Draft>(&router->top().payload);
    QVERIFY(draft);
    QCOMPARE(draft->title, "Linsensuppe");

    // A payload belongs to one page and not to the location, so opening "/recipe/new" again starts
    // without the draft.
    router->go("/recipe/new");
    QCOMPARE(router->top().screen, "RecipeFormScreen");
    QVERIFY(!router->top().payload.has_value());
    QVERIFY(!router->top().params.contains("id"));
}

QTEST_GUILESS_MAIN(AppRouterTest)
#include "tst_app_routes.moc"
