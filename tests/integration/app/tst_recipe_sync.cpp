/*
 * Integration tests that compare a device's local recipe cache with the rows of a running test
 * backend after full syncs, realtime events and races between the two. Each test builds a Device,
 * whose client, cache and sync service are wired together, and some add a second Member who
 * changes rows from outside. A CacheView records what the cache's live query delivers, so a test
 * can check the rows and also how often they were delivered. The gate inside the device's HTTP
 * client can hold back an answer or play offline, which lets a test place a change between a
 * sync's read and its write.
 */
#include "core/auth_diagnostic_http_client.h"
#include "data/local/app_database.h"
#include "data/models/format_error.h"
#include "data/repositories/recipe_repository.h"
#include "data/repositories/recipe_sync_service.h"
#include "held_answers.h"
#include "recipe_backend_fixture.h"
#include "supabase/realtime_channel.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;
using Json = nlohmann::ordered_json;

namespace {

// What one watch of the cache delivered.
struct CacheView {
    // One entry per delivery: the size counts deliveries, and the last entry is the current state.
    QList<QList<Recipe>> lists;
    QStringList errors;
    // As the last member it is destroyed first, before the lists its callbacks append to.
    sqlite::LiveQuery live;

    // The callbacks capture this, so a view must stay where it was built while the query runs.
    CacheView(AppDatabase& db, const QString& family) {
        live = db.watchRecipesForFamily(
            family, [this](QList<Recipe> list) { lists << std::move(list); },
            [this](std::exception_ptr) { errors << QStringLiteral("error"); });
    }
    // The word "nothing" stands for no delivery yet, which differs from an empty list, the answer
    // for a family without recipes.
    QStringList shown() const {
        return lists.isEmpty() ? QStringList{"nothing"} : contents(lists.last());
    }
    // Runs the event loop for up to 20 seconds. The isEmpty check keeps the placeholder "nothing"
    // away from the test, since a negative check such as !mentions(rows, two) would accept it at
    // once.
    bool waitUntil(const std::function<bool(const QStringList&)>& test) {
        return QTest::qWaitFor([&] { return !lists.isEmpty() && test(shown()); }, 20000);
    }
};

// A substring search, so text may be an id or part of a title, as in the row "x Fremd".
bool mentions(const QStringList& rows, const QString& text) {
    return rows.join('\n').contains(text);
}

// This device: its own backend client (answers to list reads can be held), cache and service.
struct Device {
    // The order of these members matters. The client inside member keeps a pointer to gate, and
    // service is built from the client, recipes and db, so each must exist before its users and
    // outlive them.
    AnswerGate gate;
    // Declared before db, so the database object is gone before the directory with its file is
    // removed.
    QTemporaryDir dir;
    Member member;
    AppDatabase db;
    RecipeRepository recipes;
    RecipeSyncService service;

    Device(const TestBackend& backend, const QString& name)
        : member(backend, name, gatedClient(backend))
        , db(dir.filePath("quirlo_app.sqlite"))
        , recipes(*member.client)
        , service(*member.client, recipes, db) {}

    // Called from the constructor's initializer list while the Device is still incomplete, so it
    // may use only gate, which is already built.
    std::unique_ptr<supabase::SupabaseClient> gatedClient(const TestBackend& backend) {
        supabase::SupabaseClientOptions options;
        // HeldAnswers sits below the diagnostic client, so the layers above see a held or failed
        // answer as if the network had caused it.
        options.httpClient = std::make_shared<AuthDiagnosticHttpClient>(
            std::make_unique<HeldAnswers>(loggedNetwork(std::make_shared<RequestLog>()), &gate));
        // Kept in memory, so no stored login passes between the clients of this process or to a
        // later run.
        options.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
        auto client = std::make_unique<supabase::SupabaseClient>(QUrl(backend.url()),
                                                                 backend.anonKey(), options);
        awaitTask(client->initialize());
        return client;
    }

    // Subscribes and waits until the database side listens.
    bool listen(const QString& family) {
        service.subscribeToRealtime(family);
        // Shared because the handler stays on the channel after listen returns, when a local bool
        // would be gone.
        auto ready = std::make_shared<bool>(false);
        service.channel()->onSystem([ready](const Json& message) {
            // A missing field reads as an empty string and so does not count as ready.
            if (message.value("extension", "") == "postgres_changes" &&
                message.value("status", "") == "ok")
                *ready = true;
        });
        return QTest::qWaitFor([&] { return *ready; }, 20000);
    }

    // Everything handed to the cache before has been written and delivered.
    void settle() {
        // Watches a family id that holds no recipes here. This rests on the cache answering in the
        // order it was asked; an error also ends the wait.
        bool done = false;
        const sqlite::LiveQuery barrier = db.watchRecipesForFamily(
            QStringLiteral("-"), [&](QList<Recipe>) { done = true; },
            [&](std::exception_ptr) { done = true; });
        // On failure this macro returns from settle only; the calling test is marked as failed but
        // runs on.
        QVERIFY2(QTest::qWaitFor([&] { return done; }, 20000), "the cache did not answer");
    }

    // This read passes through the gate too, so call it only while the gate is neither offline nor
    // holding.
    QStringList backendRows(const QString& family) const {
        return contents(awaitTask(recipes.fetchRecipes(family)));
    }
};

// Builds an event by hand, so a test can pass handleChange records of any shape without the
// backend sending them.
supabase::PostgresChange change(const char* type, Json newRecord, Json oldRecord) {
    supabase::PostgresChange c;
    c.eventType = QString::fromLatin1(type);
    c.schema = "public";
    c.table = "recipes";
    c.newRecord = std::move(newRecord);
    c.oldRecord = std::move(oldRecord);
    return c;
}

} // namespace

class TestRecipeSync : public QObject {
    Q_OBJECT

    TestBackend backend_;

private slots:
    void initTestCase() {
        // Points QStandardPaths at test locations, away from the user's real data.
        QStandardPaths::setTestModeEnabled(true);
        // A failure here makes Qt Test skip all the test functions.
        QVERIFY2(backend_.start(), qPrintable(backend_.error()));
    }

    void fullSyncReplacesTheFamilysRows();
    void offlineTheCacheShowsAndTheFailedSyncChangesNothing();
    void changesOfAnotherMemberReachTheCache();
    void eventsThatChangeNothing();
    void switchingFamiliesKeepsOneChannel();
    void racesEndEqualToTheBackend_data();
    void racesEndEqualToTheBackend();
};

void TestRecipeSync::fullSyncReplacesTheFamilysRows() {
    Device device(backend_, "Sync");
    const QString family = device.member.createFamily("Familie Abgleich");
    const QString kept = device.member.addRecipe(family, "Bleibt");
    // Rows the backend no longer has, and another family's, already in the cache.
    awaitTask(device.db.upsertRecipe(Recipe({.id = "stale", .familyId = family, .title = "Alt"})));
    awaitTask(device.db.upsertRecipe(Recipe({.id = "x", .familyId = "andere", .title = "Fremd"})));
    CacheView view(device.db, family);
    CacheView other(device.db, "andere");

    awaitTask(device.service.fullSync(family));
    // There is no settle before this check: the new list has to be delivered by the time fullSync
    // completes.
    QCOMPARE(view.shown(), QStringList{kept + " Bleibt"});
    QCOMPARE(view.shown(), device.backendRows(family));
    // If the removal and the insert were delivered separately, this would be three, with a
    // half-replaced list in between.
    QCOMPARE(view.lists.size(), 2); // the cached rows, then the synced ones once
    QCOMPARE(other.shown(), QStringList{"x Fremd"});
}

void TestRecipeSync::offlineTheCacheShowsAndTheFailedSyncChangesNothing() {
    Device device(backend_, "Offline");
    const QString family = device.member.createFamily("Familie Funkloch");
    device.member.addRecipe(family, "Eintopf");
    awaitTask(device.service.fullSync(family));
    // Read while still online, because backendRows would fail after the next step.
    const QStringList cached = device.backendRows(family);

    device.gate.offline = true;
    CacheView view(device.db, family);
    QVERIFY_THROWS_EXCEPTION(supabase::NetworkError, awaitTask(device.service.fullSync(family)));
    // Gives a stray delivery time to arrive; without it the count of 1 might only mean that the
    // check came too early.
    device.settle();
    QCOMPARE(view.lists.size(), 1); // the cached list, and nothing from the failed sync
    QCOMPARE(view.shown(), cached);
}

void TestRecipeSync::changesOfAnotherMemberReachTheCache() {
    Device device(backend_, "Hier");
    const QString family = device.member.createFamily("Familie Echtzeit");
    Member other(backend_, "Dort");
    other.join(device.member, family);
    awaitTask(device.service.fullSync(family));
    // Has to come before the other member's insert, or that event could pass before anyone
    // listens.
    QVERIFY(device.listen(family));
    QCOMPARE(device.service.channel()->name(), "public:recipes:family_id=eq." + family);
    CacheView view(device.db, family);

    const QString id = other.addRecipe(family, "Neu von dort");
    QVERIFY(view.waitUntil([&](const QStringList& rows) { return mentions(rows, id); }));
    other.renameRecipe(id, "Umbenannt");
    QVERIFY(view.waitUntil([](const QStringList& rows) { return mentions(rows, "Umbenannt"); }));
    QCOMPARE(view.shown(), device.backendRows(family));
    other.deleteRecipe(id);
    // The family had just this one recipe, so its deletion must deliver an empty list.
    QVERIFY(view.waitUntil([](const QStringList& rows) { return rows.isEmpty(); }));

    // And the next full sync agrees.
    awaitTask(device.service.fullSync(family));
    QCOMPARE(view.shown(), device.backendRows(family));
}

void TestRecipeSync::eventsThatChangeNothing() {
    Device device(backend_, "Ruhig");
    const QString family = device.member.createFamily("Familie Stille");
    const QString id = device.member.addRecipe(family, "Bleibt");
    awaitTask(device.service.fullSync(family));
    CacheView view(device.db, family);
    // Gets the first delivery out of the way, so any further one would come from the events below.
    device.settle();

    const Json old{{"id", id.toStdString()}};
    // No id, a null id and a numeric id: none of them names a row, so nothing may be deleted.
    device.service.handleChange(change("DELETE", Json::object(), Json::object()));
    device.service.handleChange(change("DELETE", Json::object(), {{"id", nullptr}}));
    device.service.handleChange(change("DELETE", Json::object(), {{"id", 7}}));
    // This event carries a valid id, so it shows that an unknown type is not handled as a delete.
    device.service.handleChange(change("TRUNCATE", Json::object(), old));
    // A row that breaks the reading rules fails in the handler and writes nothing.
    QVERIFY_THROWS_EXCEPTION(
        FormatError,
        device.service.handleChange(change(
            "UPDATE", {{"id", id.toStdString()}, {"family_id", family.toStdString()}}, old)));
    device.settle();
    QCOMPARE(view.lists.size(), 1);
    QCOMPARE(view.shown(), device.backendRows(family));
}

void TestRecipeSync::switchingFamiliesKeepsOneChannel() {
    Device device(backend_, "Wechsel");
    const QString a = device.member.createFamily("Familie A");
    const QString b = device.member.createFamily("Familie B");
    device.member.addRecipe(a, "Rezept A");
    device.member.addRecipe(b, "Rezept B");
    Member other(backend_, "MitgliedA");
    other.join(device.member, a);
    awaitTask(device.service.fullSync(a));
    awaitTask(device.service.fullSync(b));
    auto& realtime = device.member.client->realtime();

    device.service.subscribeToRealtime(a);
    const auto first = device.service.channel();
    device.service.subscribeToRealtime(a);
    QCOMPARE(device.service.channel(), first); // the same family: the same channel
    QCOMPARE(realtime.channels().size(), std::size_t(1));

    device.service.subscribeToRealtime(b);
    // Still one, so subscribing to B has to remove A's channel as well as add its own.
    QCOMPARE(realtime.channels().size(), std::size_t(1));
    QCOMPARE(device.service.subscribedFamilyId(), std::optional<QString>(b));
    QCOMPARE(realtime.channels()[0]->name(), RecipeSyncService::channelName(b));

    // Back to A: its cached recipes show at once, and the channel is A's anew.
    CacheView view(device.db, a);
    QVERIFY(device.listen(a));
    // Subscribing alone must not write to the cache, so the view has only its first delivery.
    QCOMPARE(view.lists.size(), 1);
    QCOMPARE(view.shown(), device.backendRows(a));
    QCOMPARE(realtime.channels().size(), std::size_t(1));
    QVERIFY(device.service.channel() != first);
    QCOMPARE(device.service.channel()->name(), RecipeSyncService::channelName(a));
    // A matching name does not prove that events flow, so a real insert has to come through the
    // new channel.
    const QString id = other.addRecipe(a, "Nach dem Wechsel");
    QVERIFY(view.waitUntil([&](const QStringList& rows) { return mentions(rows, id); }));

    device.service.unsubscribe();
    QCOMPARE(realtime.channels().size(), std::size_t(0));
    QCOMPARE(device.service.subscribedFamilyId(), std::nullopt);
}

void TestRecipeSync::racesEndEqualToTheBackend_data() {
    // The text selects a branch in the test below. A new row needs a matching branch there, as an
    // unknown text makes no change and the race would go untested.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("realtime");

    // A change that reaches the cache while a full sync is between its read and its replace.
    QTest::newRow("update of another member") << "other renames" << true;
    QTest::newRow("insert of another member") << "other adds" << true;
    QTest::newRow("delete of another member") << "other deletes" << true;
    // This device's own change, without the realtime echo that would hide a lost one.
    QTest::newRow("own save") << "own save" << false;
    QTest::newRow("own delete (no ghost)") << "own delete" << false;
    // Two quick refreshes; the older read comes back last.
    QTest::newRow("newer sync first") << "newer sync" << false;
}

void TestRecipeSync::racesEndEqualToTheBackend() {
    QFETCH(QString, meanwhile);
    QFETCH(bool, realtime);

    Device device(backend_, "Rennen");
    const QString family = device.member.createFamily("Familie Rennen");
    Member other(backend_, "Andere");
    other.join(device.member, family);
    // Written by the other member, who may change them; this device is the family's owner.
    const QString one = other.addRecipe(family, "Eins");
    const QString two = other.addRecipe(family, "Zwei");
    awaitTask(device.service.fullSync(family));
    if (realtime)
        QVERIFY(device.listen(family));
    CacheView view(device.db, family);

    // The sync reads the backend now; its answer reaches the app only on release.
    device.gate.holding = true;
    auto sync = device.service.fullSync(family);
    // Once the answer is held, its content is fixed: it lists "Eins" and "Zwei" as they were
    // before the change. In the "other deletes" case it still contains two, so writing it
    // unchecked would bring the deleted recipe back.
    QVERIFY(QTest::qWaitFor([&] { return device.gate.held == 1; }, 20000));
    device.gate.holding = false; // held stays held; later reads pass

    if (meanwhile == "other renames") {
        other.renameRecipe(one, "Eins geändert");
        // Waiting for the view puts the change into the cache before the older answer is released,
        // which is the order under test.
        QVERIFY(view.waitUntil([](const QStringList& rows) { return mentions(rows, "geändert"); }));
    } else if (meanwhile == "other adds") {
        const QString three = other.addRecipe(family, "Drei");
        QVERIFY(view.waitUntil([&](const QStringList& rows) { return mentions(rows, three); }));
    } else if (meanwhile == "other deletes") {
        other.deleteRecipe(two);
        QVERIFY(view.waitUntil([&](const QStringList& rows) { return !mentions(rows, two); }));
    } else if (meanwhile == "own save") {
        // The update is built from a few fields only, so the creator is read first and carried
        // over.
        const Recipe current = awaitTask(device.recipes.fetchRecipe(one));
        const Recipe saved =
            awaitTask(device.recipes.updateRecipe(one, Recipe({.familyId = family,
                                                               .title = "Eins gespeichert",
                                                               .createdBy = current.createdBy()})));
        // With no realtime in this case, this call is what brings the change into the cache while
        // the sync is held.
        awaitTask(device.service.cacheSavedRecipe(saved));
    } else if (meanwhile == "own delete") {
        awaitTask(device.recipes.deleteRecipe(two));
        awaitTask(device.service.cacheDeletedRecipe(two));
    } else if (meanwhile == "newer sync") {
        other.renameRecipe(one, "Eins neuer");
        other.addRecipe(family, "Drei");
        // Holding is off again, so this second read passes and completes before the first one.
        awaitTask(device.service.fullSync(family));
        QVERIFY(mentions(view.shown(), "Eins neuer"));
    }
    const QStringList expected = device.backendRows(family);
    // Cache and backend must agree before the release; a difference further down then comes from
    // the late answer.
    QCOMPARE(view.shown(), expected);

    device.gate.release();
    awaitTask(std::move(sync));
    // Lets every delivery caused by the released sync arrive before the final comparison.
    device.settle();
    QCOMPARE(view.shown(), expected);
    QVERIFY(view.errors.isEmpty());
}

// Supplies a main with a QCoreApplication, enough for the event loop without a display. The moc
// include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRecipeSync)
#include "tst_recipe_sync.moc"
