/*
 * Checks the router by itself with a small route table and made-up rules. The tests cover matching
 * a location to a page, the page stack under go, push and pop, and the redirect rule that is asked
 * before a matched page is shown or uncovered. Most of them build a router, navigate, and compare
 * the stack's locations with the stackChanged signals. Rules are lambdas that read variables of
 * the test, so changing a variable changes the next decision, and those variables must outlive the
 * router.
 */
#include "router/router.h"

#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

using namespace zestrel;

namespace {

// The order is part of the test, because the first fitting route wins. "/items/new" stands before
// its parameter route and is reachable; "/shadow/fixed" stands after one and is not.
const QList<Route> routes = {
    {"/", "Home"},
    {"/a", "A"},
    {"/items/new", "ItemNew"},
    {"/items/:id", "Item"},
    {"/items/:id/parts/:part", "Part"},
    {"/shadow/:id", "ShadowParam"},
    {"/shadow/fixed", "ShadowFixed"},
};

// A rule driven by a table of "from" -> "to"; records what it was asked.
struct TableRule {
    QHash<QString, QString> table;
    // Holds one entry per question, so the tests can also show when the rule was not asked.
    QStringList asked;

    RedirectRule rule() {
        // The lambda keeps the address of this object, so entries added to the table later still
        // count, but the object must outlive the router and must not move.
        return [this](const QString& location) -> std::optional<QString> {
            asked << location;
            if (auto it = table.constFind(location); it != table.constEnd())
                return *it;
            // An empty optional means that the location may stay.
            return std::nullopt;
        };
    }
};

QStringList locations(const Router& router) {
    QStringList out;
    for (const Page& page : router.stack())
        out << page.location;
    return out;
}

// Turns the parameters into one comparable text, such as "id=7;part=x"; sorting makes it
// independent of the container's order.
QString paramsText(const PathParams& params) {
    QStringList parts;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        parts << it.key() + u'=' + it.value();
    parts.sort();
    return parts.join(u';');
}

// Unpacks the one argument of each recorded signal, oldest first.
QList<Router::StackChange> changes(const QSignalSpy& spy) {
    QList<Router::StackChange> out;
    for (const QList<QVariant>& args : spy)
        out << args.at(0).value<Router::StackChange>();
    return out;
}

struct Draft {
    QString title;
};

// A foreign object whose signal carries an argument, for testing refreshOn with a signal that does
// not fit refresh() exactly.
class Notifier : public QObject {
    Q_OBJECT
signals:
    void changed(int generation);
};

} // namespace

class RouterTest : public QObject {
    Q_OBJECT

private slots:
    void matching_data();
    void matching();
    void invalidPatterns_data();
    void invalidPatterns();

    void navigation_data();
    void navigation();
    void keysAreUnique();
    void payloadTravelsWithItsPage();

    void redirect_data();
    void redirect();
    void ruleSeesMatchedPath();
    void redirectOnPopOfUncoveredPage();
    void refreshRedirectsTopPage();
    void refreshFromNotifierSignal();
    void initialLocationIsRedirected();
    void refreshDuringDecisionRunsAfterwards();
    void failingRuleLeavesStackIntact();
};

void RouterTest::matching_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("params");

    QTest::newRow("root") << "/"
                          << "Home"
                          << "/"
                          << "";
    QTest::newRow("literal") << "/a"
                             << "A"
                             << "/a"
                             << "";
    QTest::newRow("literal before param") << "/items/new"
                                          << "ItemNew"
                                          << "/items/new"
                                          << "";
    QTest::newRow("param") << "/items/42"
                           << "Item"
                           << "/items/:id"
                           << "id=42";
    QTest::newRow("two params") << "/items/7/parts/x"
                                << "Part"
                                << "/items/:id/parts/:part"
                                << "id=7;part=x";
    // No preference for literal routes exists: the parameter route comes first in the table and
    // takes "fixed" as its id.
    QTest::newRow("param before literal wins") << "/shadow/fixed"
                                               << "ShadowParam"
                                               << "/shadow/:id"
                                               << "id=fixed";
    // Splitting into segments happens before decoding, so "%2F" ends up as a slash inside the id
    // and does not start a new segment.
    QTest::newRow("percent-decoded") << "/items/a%20b%2Fc"
                                     << "Item"
                                     << "/items/:id"
                                     << "id=a b/c";
    QTest::newRow("utf-8 decoded") << "/items/K%C3%A4se"
                                   << "Item"
                                   << "/items/:id" << u"id=Käse"_qs;
    // A plus means a space only in form data, not in a path.
    QTest::newRow("plus stays") << "/items/a+b"
                                << "Item"
                                << "/items/:id"
                                << "id=a+b";
    QTest::newRow("query ignored") << "/items/7?tab=2"
                                   << "Item"
                                   << "/items/:id"
                                   << "id=7";
    QTest::newRow("fragment ignored") << "/a#top"
                                      << "A"
                                      << "/a"
                                      << "";
    QTest::newRow("root with query") << "/?q=x"
                                     << "Home"
                                     << "/"
                                     << "";
    // One trailing slash is tolerated, while two, in the "/a//" row below, leave an empty segment
    // that matches nothing.
    QTest::newRow("trailing slash") << "/a/"
                                    << "A"
                                    << "/a"
                                    << "";
    QTest::newRow("trailing slash after param") << "/items/9/"
                                                << "Item"
                                                << "/items/:id"
                                                << "id=9";

    const QString none;
    QTest::newRow("unknown") << "/b" << Router::errorScreen << none << "";
    QTest::newRow("too many segments") << "/a/b" << Router::errorScreen << none << "";
    // A parameter needs at least one character, so the empty segment cannot become the id.
    QTest::newRow("empty param") << "/items//parts/x" << Router::errorScreen << none << "";
    QTest::newRow("two trailing slashes") << "/a//" << Router::errorScreen << none << "";
    QTest::newRow("case sensitive") << "/A" << Router::errorScreen << none << "";
    QTest::newRow("relative") << "a" << Router::errorScreen << none << "";
    QTest::newRow("empty") << "" << Router::errorScreen << none << "";
}

void RouterTest::matching() {
    QFETCH(QString, location);
    QFETCH(QString, screen);
    QFETCH(QString, pattern);
    QFETCH(QString, params);

    Router router(routes, "/");
    router.push(location);

    const Page& page = router.top();
    // An unknown location is pushed as an error page too, so the depth is 2 in every row.
    QCOMPARE(router.depth(), 2);
    // The page keeps the location exactly as given, with query, fragment, trailing slash and
    // percent codes; only the matching works on a reduced form.
    QCOMPARE(page.location, location);
    QCOMPARE(page.screen, screen);
    QCOMPARE(page.pattern, pattern);
    QCOMPARE(paramsText(page.params), params);
    QCOMPARE(page.isError(), pattern.isEmpty());
    if (page.isError())
        QCOMPARE(page.error, "Seite nicht gefunden: " + location);
}

void RouterTest::invalidPatterns_data() {
    QTest::addColumn<QString>("pattern");
    QTest::newRow("relative") << "a/b";
    QTest::newRow("empty") << "";
    QTest::newRow("empty segment") << "/a//b";
    // Stricter than for locations, where one trailing slash is accepted.
    QTest::newRow("trailing slash") << "/a/";
    QTest::newRow("unnamed param") << "/a/:";
    // Parameters are looked up by name, so a second ":id" could not be told from the first.
    QTest::newRow("duplicate param") << "/a/:id/b/:id";
    QTest::newRow("query") << "/a?x=1";
}

void RouterTest::invalidPatterns() {
    QFETCH(QString, pattern);
    // Patterns are checked in the constructor, so a bad table fails at start-up and not at the
    // first navigation that meets it.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Router({{pattern, "X"}}, "/"));
}

// Each step: "go /x", "push /x" or "pop"; the result is the stack after the last step.
void RouterTest::navigation_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("stack");
    QTest::addColumn<QList<Router::StackChange>>("emitted");
    QTest::addColumn<bool>("lastPop");

    using C = Router::StackChange;
    QTest::newRow("push twice") << QStringList{"push /a", "push /items/1"}
                                << QStringList{"/", "/a", "/items/1"}
                                << QList<C>{C::Pushed, C::Pushed} << false;
    QTest::newRow("go replaces all")
        << QStringList{"push /a", "push /items/1", "go /items/2"} << QStringList{"/items/2"}
        << QList<C>{C::Pushed, C::Pushed, C::Replaced} << false;
    QTest::newRow("pop returns below")
        << QStringList{"push /a", "push /items/1", "pop"} << QStringList{"/", "/a"}
        << QList<C>{C::Pushed, C::Pushed, C::Popped} << true;
    // The last page cannot be popped: the stack is never empty, the call returns false and no
    // signal is sent.
    QTest::newRow("pop on last page")
        << QStringList{"pop"} << QStringList{"/"} << QList<C>{} << false;
    // After go only one page is left, so the pop is refused although pages had been pushed before.
    QTest::newRow("pop after go") << QStringList{"push /a", "go /items/3", "pop"}
                                  << QStringList{"/items/3"} << QList<C>{C::Pushed, C::Replaced}
                                  << false;
    // Equal locations are not merged; each push makes a page of its own.
    QTest::newRow("same location twice")
        << QStringList{"push /a", "push /a", "pop"} << QStringList{"/", "/a"}
        << QList<C>{C::Pushed, C::Pushed, C::Popped} << true;
    QTest::newRow("error page pushed and popped")
        << QStringList{"push /nope", "pop"} << QStringList{"/"} << QList<C>{C::Pushed, C::Popped}
        << true;
}

void RouterTest::navigation() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, stack);
    QFETCH(QList<Router::StackChange>, emitted);
    QFETCH(bool, lastPop);

    Router router(routes, "/");
    // Created after the router, so the setting up of the start page is not among the recorded
    // changes.
    QSignalSpy spy(&router, &Router::stackChanged);
    // Holds the result of the last pop and stays false in rows without one.
    bool popped = false;
    for (const QString& step : steps) {
        // Splits at the first space: "push /items/1" gives "push" and "/items/1", while "pop"
        // gives an empty target.
        const QString verb = step.section(u' ', 0, 0);
        const QString target = step.section(u' ', 1);
        if (verb == u"go")
            router.go(target);
        else if (verb == u"push")
            router.push(target);
        else
            popped = router.pop();
    }

    QCOMPARE(locations(router), stack);
    QCOMPARE(changes(spy), emitted);
    QCOMPARE(popped, lastPop);
    QCOMPARE(router.location(), stack.last());
    QCOMPARE(router.canPop(), stack.size() > 1);
}

void RouterTest::keysAreUnique() {
    Router router(routes, "/a");
    const quint64 first = router.top().key;
    // Opening the location that is already shown still makes a new page with a new key.
    router.go("/a");
    router.push("/a");
    router.push("/nope");

    QSet<quint64> keys{first};
    for (const Page& page : router.stack())
        keys.insert(page.key);
    // The replaced start page plus the three on the stack, "/a", "/a" and "/nope". A reused key
    // would shrink the set.
    QCOMPARE(keys.size(), 4);
}

void RouterTest::payloadTravelsWithItsPage() {
    Router router(routes, "/");
    router.push("/items/new", Draft{"Suppe"});
    router.push("/items/1");
    QVERIFY(!router.top().payload.has_value());

    // Coming back shows the stored page itself, so its payload is still there.
    QVERIFY(router.pop());
    const Draft* draft = std::any_cast<Draft>(&router.top().payload);
    QVERIFY(draft);
    QCOMPARE(draft->title, "Suppe");

    // A new page for the same location does not inherit the earlier payload.
    router.go("/items/new");
    QVERIFY(!router.top().payload.has_value());
    router.go("/a", 42);
    QCOMPARE(std::any_cast<int>(router.top().payload), 42);
}

// Routes "/1".."/9" through one param route; the rule table maps some of them on.
void RouterTest::redirect_data() {
    // Entries have the form "from>to"; redirect() splits them into the rule's table.
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QStringList>("stack");
    QTest::addColumn<QString>("error");

    QTest::newRow("go") << QStringList{"/1>/2"} << "go"
                        << "/1" << QStringList{"/2"} << "";
    // A redirected push behaves like go: the target becomes the only page, and "/" and "/x" are
    // gone.
    QTest::newRow("push replaces stack") << QStringList{"/1>/2"} << "push"
                                         << "/1" << QStringList{"/2"} << "";
    QTest::newRow("push without redirect") << QStringList{"/1>/2"} << "push"
                                           << "/3" << QStringList{"/", "/x", "/3"} << "";
    // A rule that names the location itself counts as no redirect, so the push stacks up and the
    // payload is kept.
    QTest::newRow("to itself stays") << QStringList{"/1>/1"} << "push"
                                     << "/1" << QStringList{"/", "/x", "/1"} << "";
    QTest::newRow("query kept on target") << QStringList{"/1>/2?tab=3"} << "go"
                                          << "/1" << QStringList{"/2?tab=3"} << "";
    // Five redirects are the most that one navigation may follow.
    QTest::newRow("five hops") << QStringList{"/1>/2", "/2>/3", "/3>/4", "/4>/5", "/5>/6"} << "push"
                               << "/1" << QStringList{"/6"} << "";
    // The sixth redirect is one too many. The error page stands at the location first asked for,
    // replaces the stack, and lists the whole chain in its text.
    QTest::newRow("six hops is a loop")
        << QStringList{"/0>/1", "/1>/2", "/2>/3", "/3>/4", "/4>/5", "/5>/6"} << "push"
        << "/0" << QStringList{"/0"}
        << u"Weiterleitungsschleife: /0 → /1 → /2 → /3 → /4 → /5 → /6"_qs;
    // Loops are found by counting and not by noticing a repeated location, so the chain runs
    // through all six hops before it ends.
    QTest::newRow("two-step loop")
        << QStringList{"/1>/2", "/2>/1"} << "go"
        << "/1" << QStringList{"/1"}
        << u"Weiterleitungsschleife: /1 → /2 → /1 → /2 → /1 → /2 → /1"_qs;
    // A redirect to an unknown location still replaces the stack, this time with an error page at
    // the target.
    QTest::newRow("to unknown") << QStringList{"/1>/no/where"} << "push"
                                << "/1" << QStringList{"/no/where"}
                                << "Seite nicht gefunden: /no/where";
    // No route matches the two segments, so the rule is not asked and its entry has no effect; the
    // error page is pushed like any other.
    QTest::newRow("unknown asks no rule")
        << QStringList{"/no/where>/1"} << "push"
        << "/no/where" << QStringList{"/", "/x", "/no/where"} << "Seite nicht gefunden: /no/where";
}

void RouterTest::redirect() {
    QFETCH(QStringList, table);
    QFETCH(QString, verb);
    QFETCH(QString, location);
    QFETCH(QStringList, stack);
    QFETCH(QString, error);

    TableRule rule;
    Router router({{"/", "Home"}, {"/:n", "N"}}, "/", rule.rule());
    // Pushed while the rule's table is still empty, so each row starts from the undisturbed stack
    // "/", "/x".
    router.push("/x");
    for (const QString& entry : table)
        rule.table.insert(entry.section(u'>', 0, 0), entry.section(u'>', 1));

    if (verb == u"go")
        router.go(location, Draft{"verworfen"});
    else
        router.push(location, Draft{"verworfen"});

    QCOMPARE(locations(router), stack);
    QCOMPARE(router.top().error, error);
    QCOMPARE(router.top().isError(), !error.isEmpty());
    const bool redirected = router.top().location != location;
    // The payload was meant for the page asked for, so it is dropped on a redirect and on an error
    // page. The loop rows need the error check, because there the location equals the one
    // requested.
    QCOMPARE(router.top().payload.has_value(), !redirected && error.isEmpty());
}

void RouterTest::ruleSeesMatchedPath() {
    TableRule rule;
    Router router(routes, "/?start=1", rule.rule());
    router.go("/items/7?tab=2");
    router.push("/a/");
    router.push("/items/a%20b");
    router.push("/nope");

    // The rule gets the path without query or trailing slash but still percent-encoded, so it
    // compares encoded text. "/nope" matches no route and is missing from the list.
    QCOMPARE(rule.asked, (QStringList{"/", "/items/7", "/a", "/items/a%20b"}));
}

void RouterTest::redirectOnPopOfUncoveredPage() {
    TableRule rule;
    Router router(routes, "/", rule.rule());
    router.push("/a", Draft{"bleibt"});
    router.push("/items/1");
    router.push("/items/2");
    QSignalSpy spy(&router, &Router::stackChanged);

    // Uncovering a page that may stay keeps that very page, payload and all.
    const quint64 key = router.stack().at(2).key;
    QVERIFY(router.pop());
    QCOMPARE(router.top().key, key);

    rule.table.insert("/a", "/items/9");
    rule.asked.clear();
    // The uncovered "/a" is now refused, so its redirect wipes the stack, including the "/" below
    // it. The pop still returns true.
    QVERIFY(router.pop());
    QCOMPARE(rule.asked, (QStringList{"/a", "/items/9"}));
    QCOMPARE(locations(router), QStringList{"/items/9"});
    // One signal for each pop: the first reports Popped, the redirected one reports only Replaced,
    // without a Popped before it.
    QCOMPARE(changes(spy), (QList<Router::StackChange>{Router::StackChange::Popped,
                                                       Router::StackChange::Replaced}));
    QVERIFY(!router.top().payload.has_value());
}

void RouterTest::refreshRedirectsTopPage() {
    TableRule rule;
    Router router(routes, "/", rule.rule());
    router.push("/a");
    QSignalSpy spy(&router, &Router::stackChanged);

    // With the decision unchanged a refresh keeps the stack and sends no signal, so listeners may
    // call it freely.
    router.refresh();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(locations(router), (QStringList{"/", "/a"}));

    rule.table.insert("/a", "/items/new");
    router.refresh();
    QCOMPARE(locations(router), QStringList{"/items/new"});
    QCOMPARE(changes(spy), QList<Router::StackChange>{Router::StackChange::Replaced});

    // Only the top page is decided on.
    rule.table = {{"/", "/a"}};
    // The stack is now "/items/new" and "/items/1"; the list of questions must name just the upper
    // one.
    router.push("/items/1");
    spy.clear();
    rule.asked.clear();
    router.refresh();
    QCOMPARE(rule.asked, QStringList{"/items/1"});
    QCOMPARE(spy.count(), 0);

    // The error page has no matched location to decide on.
    router.go("/nope");
    rule.asked.clear();
    router.refresh();
    QVERIFY(rule.asked.isEmpty());
}

void RouterTest::refreshFromNotifierSignal() {
    TableRule rule;
    Router router(routes, "/a", rule.rule());
    Notifier notifier;
    // Connects the signal to refresh(); its int argument has no use there and is dropped.
    router.refreshOn(&notifier, &Notifier::changed);

    rule.table.insert("/a", "/");
    emit notifier.changed(1);
    QCOMPARE(locations(router), QStringList{"/"});
}

void RouterTest::initialLocationIsRedirected() {
    TableRule rule;
    // Filled before the router exists, because the constructor already asks the rule about the
    // start location and follows both hops.
    rule.table = {{"/", "/a"}, {"/a", "/items/1"}};
    Router router(routes, "/", rule.rule());
    QCOMPARE(locations(router), QStringList{"/items/1"});
    QCOMPARE(router.top().screen, "Item");
}

// A state cell the rule reads may signal while being read; that refresh must neither
// re-enter the decision nor be lost.
void RouterTest::refreshDuringDecisionRunsAfterwards() {
    // Null while the constructor runs, which asks the rule about "/" before the router can be used
    // from within it.
    Router* self = nullptr;
    bool settled = false;
    bool navigationRefused = false;
    QStringList asked;
    Router router(routes, "/", [&](const QString& location) -> std::optional<QString> {
        asked << location;
        // Taken before the flag changes, so the first question after set-up lets "/items/1" stay
        // and only a later one sends it to "/a".
        const bool wasSettled = settled;
        if (self && !settled) {
            settled = true;
            // Called in the middle of a decision, so it is only noted and runs once the push is
            // complete.
            self->refresh();
            try {
                // Unlike a refresh, a navigation cannot be put off without changing its meaning
                // for the caller, so it is refused with a logic_error.
                self->go("/a");
            } catch (const std::logic_error&) {
                navigationRefused = true;
            }
        }
        if (wasSettled && location == u"/items/1")
            return QStringLiteral("/a");
        return std::nullopt;
    });
    self = &router;
    // Removes the question about "/" from construction.
    asked.clear();
    QSignalSpy spy(&router, &Router::stackChanged);

    router.push("/items/1");

    QVERIFY(navigationRefused);
    // The push asks about "/items/1" and keeps it, the postponed refresh asks again and is sent
    // on, and "/a" is asked as the target. Hence one Pushed followed by one Replaced.
    QCOMPARE(asked, (QStringList{"/items/1", "/items/1", "/a"}));
    QCOMPARE(locations(router), QStringList{"/a"});
    QCOMPARE(changes(spy), (QList<Router::StackChange>{Router::StackChange::Pushed,
                                                       Router::StackChange::Replaced}));
}

void RouterTest::failingRuleLeavesStackIntact() {
    bool fail = false;
    Router router(routes, "/", [&](const QString&) -> std::optional<QString> {
        if (fail)
            throw std::runtime_error("kaputt");
        return std::nullopt;
    });
    router.push("/a");

    fail = true;
    // The rule is asked before the stack is touched, so its exception reaches the caller with the
    // old pages still in place. The same goes for pop, which asks about "/" before removing "/a".
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, router.push("/items/1"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, router.pop());
    QCOMPARE(locations(router), (QStringList{"/", "/a"}));

    fail = false;
    // The router must also have left its deciding state after the throw, or this pop would be
    // refused as a navigation inside a decision.
    QVERIFY(router.pop());
    QCOMPARE(locations(router), QStringList{"/"});
}

QTEST_GUILESS_MAIN(RouterTest)
#include "tst_router.moc"
