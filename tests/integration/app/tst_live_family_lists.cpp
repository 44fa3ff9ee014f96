/*
 * Runs the shared shopping list and meal plan against a real backend, from repository call to the
 * rows a model shows. A test signs up members with a client each, lets one write through a
 * repository, and waits until another's watch has pushed the change into a model. Requests pass
 * the diagnostic client, then the gate that can hold or fail a shopping list fetch, then the
 * logged network, so tests can check both timing and wording. The suite shares one backend, so
 * tests keep apart by creating their own users and families; only the outage case runs its own
 * process.
 */
#include "core/auth_diagnostic_http_client.h"
#include "core/error_text.h"
#include "data/repositories/meal_plan_repository.h"
#include "data/repositories/shopping_list_repository.h"
#include "features/meal_plan/meal_plan_model.h"
#include "features/meal_plan/meal_plan_week.h"
#include "features/shopping_list/shopping_list_model.h"
#include "supabase/errors.h"
#include "supabase/session_storage.h"
#include "support/app_fixture.h"

#include <nlohmann/json.hpp>
#include <QCoroSignal>
#include <QtTest>
#include <QUrlQuery>

using namespace zestrel;
using namespace zestrel::testing;
using namespace std::chrono_literals;

namespace {

// Holds the shopping list's full fetch on its way to the backend, on its way back, or fails it
// like a lost network, for the cases where changes race the fetch.
class FetchGate : public QObject {
    Q_OBJECT
public:
    // Both hold flags are read at the moment a fetch reaches that point, so they must be set
    // before the watch under test starts.
    bool holdRequests = false;
    bool holdAnswers = false;
    bool failRequests = false;
    // These counters only go up. A test waits on them to know that a fetch has really arrived at
    // the gate before it makes the next change.
    int requestsHeld = 0;
    int answersHeld = 0;
    // Called as each fetch goes out.
    std::function<void()> onFetch;

    // Clears the flag before the signal: a waiting fetch is woken by the signal, and one that
    // arrives later finds the flag down and passes straight through.
    void releaseRequests() {
        holdRequests = false;
        emit requestsReleased();
    }
    void releaseAnswers() {
        holdAnswers = false;
        emit answersReleased();
    }

signals:
    void requestsReleased();
    void answersReleased();
};

// Wraps another client and interferes only with GETs of the shopping list table. Writes to the
// same table and all other requests pass untouched, so a member can still sign in, join and write
// while the fetch is held.
class GatedFetchClient final : public supabase::HttpClient {
public:
    GatedFetchClient(std::unique_ptr<supabase::HttpClient> inner, FetchGate& gate)
        : inner_(std::move(inner))
        , gate_(&gate) {}

    // The request is taken by value because the coroutine may sleep at the gate long after the
    // caller's own copy is gone.
    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        const bool fetch = request.method == "GET" &&
                           request.url.path().endsWith(QLatin1String("/shopping_list_items"));
        // A gate that has already been destroyed counts as an open one.
        if (!fetch || !gate_)
            co_return co_await inner_->send(std::move(request));
        if (gate_->onFetch)
            gate_->onFetch();
        // Thrown before the inner client is called, so the backend never sees the fetch. The text
        // comes back in the model's error message.
        if (gate_->failRequests)
            throw supabase::NetworkError("Verbindung abgelehnt");
        if (gate_->holdRequests) {
            ++gate_->requestsHeld;
            co_await qCoro(gate_.data(), &FetchGate::requestsReleased);
        }
        // From here on the answer is a snapshot. Holding it back lets the backend move on, so that
        // changes made meanwhile are newer than what the fetch will deliver.
        supabase::HttpResponse answer = co_await inner_->send(std::move(request));
        // The gate is checked again because it may have gone while the network call was under way.
        if (gate_ && gate_->holdAnswers) {
            ++gate_->answersHeld;
            co_await qCoro(gate_.data(), &FetchGate::answersReleased);
        }
        co_return answer;
    }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<supabase::HttpClient> inner_;
    // Turns null by itself when the gate is destroyed, since nothing here keeps the gate alive.
    QPointer<FetchGate> gate_;
};

// Someone signed up, with a backend client of their own whose realtime socket comes back fast.
struct Member {
    // Shared with the logging network client, which fills it while the tests read and clear it.
    std::shared_ptr<RequestLog> log = std::make_shared<RequestLog>();
    // Declared before the client so that it is destroyed after it.
    std::unique_ptr<FetchGate> gate = std::make_unique<FetchGate>();
    std::unique_ptr<supabase::SupabaseClient> client;
    QString id;

    // Signs up on construction and blocks until that is done. The sign-up must leave a session
    // behind, because the id is read from the current user without a check.
    Member(const QString& url, const QByteArray& anonKey, const QString& name) {
        supabase::SupabaseClientOptions options;
        // The logging client sits innermost, so a fetch that the gate holds does not reach it
        // until released, and one that the gate fails does not reach it at all.
        options.httpClient = std::make_shared<AuthDiagnosticHttpClient>(
            std::make_unique<GatedFetchClient>(loggedNetwork(log), *gate));
        // Sessions stay in memory and per member, so several users can be signed in side by side
        // in one process.
        options.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
        // Short delays let the outage case see the socket reconnect and the channels rejoin within
        // its time limits.
        options.realtime.reconnectDelays = {200ms, 500ms};
        options.realtime.rejoinDelays = {200ms, 500ms};
        options.realtime.heartbeatInterval = 2s;
        client = std::make_unique<supabase::SupabaseClient>(QUrl(url), anonKey, options);
        awaitTask(client->initialize());
        // Several tests reuse the same display names on one backend, so the address has to differ
        // on each call.
        awaitTask(client->auth().signUp(uniqueEmail(name), testPassword,
                                        Json{{"display_name", name.toStdString()}}));
        id = client->auth().currentUser()->id;
    }
    Member(const TestBackend& backend, const QString& name)
        : Member(backend.url(), backend.anonKey(), name) {}
    Member(const BackendProcess& backend, const QString& name)
        : Member(backend.url(), backend.anonKey(), name) {}

    // Returns a new repository by value each time. Followers start their watch from such a
    // temporary, so a watch has to work on after the repository object is gone.
    ShoppingListRepository shopping() const { return ShoppingListRepository(*client); }
    MealPlanRepository mealPlan() const { return MealPlanRepository(*client); }

    // Blocks until the answer is there; a refused query surfaces as an exception in the calling
    // test.
    Json run(const supabase::PostgrestQuery& query) const { return awaitTask(query.execute()); }

    // The function answers with the new family's id as a bare JSON string, not as a row.
    QString createFamily(const QString& name) const {
        return QString::fromStdString(
            run(client->rpc("create_family", Json{{"family_name", name.toStdString()}}))
                .get<std::string>());
    }
    // Two sessions take part: the owner's client reads the invite code and this member's client
    // redeems it. Asking for a single row makes the answer an object, so the code can be read by
    // key.
    void join(const Member& owner, const QString& familyId) const {
        const Json family = owner.run(
            owner.client->from("families").select("invite_code").eq("id", familyId).single());
        run(client->rpc("join_family_by_code", Json{{"code", family.at("invite_code")}}));
    }
    // Asks for the inserted row back, since the id is assigned by the backend and is needed for
    // plan entries and sourced ingredients.
    QString addRecipe(const QString& familyId, const QString& title, const Json& ingredients) {
        const Json row = run(client->from("recipes")
                                 .insert(Json{{"family_id", familyId.toStdString()},
                                              {"title", title.toStdString()},
                                              {"ingredients", ingredients}})
                                 .select()
                                 .single());
        return QString::fromStdString(row.at("id").get<std::string>());
    }
    // Counts from the last clearing of the log. The slash before the table name keeps a table
    // whose name merely ends the same way from matching. Only this member's client is counted, so
    // a fetch made by another member leaves the number alone.
    qsizetype fetchesOf(const QString& table) const {
        qsizetype n = 0;
        for (const auto& request : log->requests)
            if (request.method == "GET" && request.url.path().endsWith("/" + table))
                ++n;
        return n;
    }
    bool hasChannel(const QString& name) const {
        for (const auto& channel : client->realtime().channels())
            if (channel->name() == name)
                return true;
        return false;
    }
};

// A list followed into its model the way a screen will: every list and every failure.
template <typename Watch, typename Model> struct Follower {
    using Record = typename std::decay_t<decltype(std::declval<Watch>().current())>::value_type;

    // Shared, so a test can also cancel or retry through the follower.
    std::shared_ptr<Watch> watch;
    Model model;
    // Counts deliveries, not rows: 1 means the first load has landed, and an unchanged number
    // means that nothing arrived, not even an equal list.
    int lists = 0;
    QStringList errors;

    // Does not listen yet. The derived class does that in its constructor body, because only it
    // knows how records become model rows.
    explicit Follower(std::shared_ptr<Watch> w)
        : watch(std::move(w)) {}
    // The callbacks hold a pointer to this object, so the watch is cancelled before the model and
    // counters go away. A test may have cancelled already, so a second cancel has to be harmless.
    ~Follower() { watch->cancel(); }

    // Feeds the model from both callbacks. The row type is taken from what the converter returns;
    // in the error callback the converter is only named for its type and not run.
    template <typename ToRows> void listen(ToRows toRows) {
        watch->listen(
            [this, toRows](const QList<Record>& list) {
                ++lists;
                model.setState(state::AsyncValue<decltype(toRows(list))>::data(toRows(list)));
            },
            [this](std::exception_ptr error) {
                // Keeps the text as well as setting the model's state, so tests can count failures
                // even after a later list has replaced the error.
                errors << errorText(error);
                model.setState(state::AsyncValue<decltype(toRows(QList<Record>{}))>::error(error));
            });
    }
};

struct ShoppingFollower : Follower<ShoppingListWatch, ShoppingListModel> {
    // The model takes the records as they come, so the conversion hands the list through.
    ShoppingFollower(const Member& member, const QString& familyId)
        : Follower(member.shopping().watchItems(familyId)) {
        listen([](const QList<ShoppingListItem>& list) { return list; });
    }
    // "200 g Mehl", ticked ones with " ✓", in model order.
    QStringList shown() const {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            out << index.data(ShoppingListModel::LabelRole).toString() +
                       (index.data(ShoppingListModel::CheckedRole).toBool() ? " ✓" : "");
        }
        return out;
    }
};

struct MealPlanFollower : Follower<MealPlanWatch, MealPlanModel> {
    // The recipe map is copied into the callback and stays as it was at construction. An entry
    // whose recipe is not in it is still shown, with an empty recipe, and the model then supplies
    // a placeholder title.
    MealPlanFollower(const Member& member, const QString& familyId, RecipeMap recipes = {})
        : Follower(member.mealPlan().watchEntries(familyId)) {
        listen([recipes](const QList<MealPlanEntry>& entries) {
            QList<PlannedMeal> meals;
            for (const MealPlanEntry& entry : entries) {
                const auto recipe = recipes.constFind(entry.recipeId());
                meals.append({entry, recipe == recipes.cend() ? std::nullopt
                                                              : std::optional<Recipe>(*recipe)});
            }
            return meals;
        });
    }
    // "2024-06-03 Kürbissuppe" in model order.
    QStringList shown() const {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            out << index.data(MealPlanModel::PlanDateRole).toDate().toString(Qt::ISODate) + " " +
                       index.data(MealPlanModel::TitleRole).toString();
        }
        return out;
    }
};

// Decodes fully, so expectations can be written as plain text such as "eq." plus an id. A missing
// parameter gives an empty string.
QString queryValue(const supabase::HttpRequest& request, const QString& name) {
    return QUrlQuery(request.url).queryItemValue(name, QUrl::FullyDecoded);
}

// The body as sent, keys in their order.
QString bodyOf(const supabase::HttpRequest& request) {
    // Parsing and dumping again evens out whitespace, so the result can be compared with dumped().
    // An empty body would throw here.
    return QString::fromStdString(Json::parse(request.body.toStdString()).dump());
}

// Taking a Json lets callers pass nested braces: a list made only of pairs that start with a
// string becomes an object, even when it holds a single pair.
QString dumped(const Json& json) {
    return QString::fromStdString(json.dump());
}

// Must match the name the watch gives its channel, for family "abc"
// "public:shopping_list_items:family_id=eq.abc". Otherwise lookups miss it and a test would open a
// channel of its own.
QString shoppingChannel(const QString& familyId) {
    return "public:shopping_list_items:family_id=eq." + familyId;
}

// What a fresh fetch shows: the list as the backend holds it now.
QStringList freshList(const Member& member, const QString& familyId) {
    // Uses a watch of its own, cancelled on return. It is usually called with a member other than
    // the one under test, so that member's fetch count stays as it was.
    ShoppingFollower fresh(member, familyId);
    // Stops on an error too, instead of sitting out the full time. The marker row returned on
    // timeout cannot be mistaken for an empty list.
    if (!QTest::qWaitFor([&] { return fresh.lists > 0 || !fresh.errors.isEmpty(); }, 20000))
        return {"(no list)"};
    return fresh.shown();
}

// Upper limit in milliseconds. The waits end as soon as their condition holds, so a large value
// costs time only when a test fails.
constexpr int wait = 20000;

} // namespace

class TestLiveFamilyLists : public QObject {
    Q_OBJECT

    TestBackend backend_;

private slots:
    // QtTest runs this once before the other slots and skips them if it fails, so they can rely on
    // a running backend.
    void initTestCase() { QVERIFY2(backend_.start(), qPrintable(backend_.error())); }

    void requestsAsSent();
    void shoppingListFollowsAnotherMember();
    void mealPlanFollowsAnotherMember();
    void switchingFamilyClosesTheOldChannelFirst();
    void weekGoesToTheListInOneRequest();
    void changesWhileTheListLoadsAreKept();
    void failedFetchIsAnErrorWithRetry();
    void backendStopped();
};

// The tables, filters, order and bodies as the backend receives them.
void TestLiveFamilyLists::requestsAsSent() {
    Member owner(backend_, "Anfragen");
    const QString family = owner.createFamily("Familie Anfrage");
    const QString recipe = owner.addRecipe(family, "Brot", Json::array());
    // Drops the sign-up, family and recipe requests, so only the calls under test are left to
    // count.
    owner.log->clear();

    {
        // The inner scope cancels both watches before the writes begin, so that the requests after
        // it come from the repository calls alone.
        ShoppingFollower items(owner, family);
        MealPlanFollower entries(owner, family);
        QTRY_VERIFY_WITH_TIMEOUT(items.lists == 1 && entries.lists == 1, wait);
        QVERIFY(owner.hasChannel(shoppingChannel(family)));
        QVERIFY(owner.hasChannel("public:meal_plan_entries:family_id=eq." + family));
    }
    const auto shopping = owner.shopping();
    const auto plan = owner.mealPlan();
    awaitTask(shopping.addItem(family, "Milch"));
    awaitTask(shopping.addIngredients(family, {Ingredient("Mehl", "200 g"), Ingredient("Salz", "")},
                                      recipe));
    awaitTask(shopping.addIngredients(family, {}, recipe)); // sends nothing
    awaitTask(shopping.addSourcedIngredients(family, {}));  // neither
    // The id belongs to no row created here. Only the shape of the request matters, and a change
    // that matches nothing must still finish without an exception.
    awaitTask(shopping.setChecked("00000000-0000-4000-8000-000000000001", true));
    awaitTask(shopping.deleteItem("00000000-0000-4000-8000-000000000001"));
    awaitTask(shopping.clearChecked(family));
    // Late evening local time checks that the local date is sent. At UTC-5, 23:30 on 5 March is
    // 04:30 on 6 March in UTC, so a conversion would store the wrong day.
    awaitTask(plan.addEntry(QDateTime(QDate(2024, 3, 5), QTime(23, 30)), family, recipe));
    awaitTask(plan.removeEntry("00000000-0000-4000-8000-000000000002"));

    QList<supabase::HttpRequest> sent;
    for (const auto& request : owner.log->requests)
        if (request.url.path().startsWith("/rest/v1/"))
            sent << request;
    // Two fetches and seven writes: the two calls with an empty ingredient list add nothing.
    QCOMPARE(sent.size(), 9);
    // Finds a fetch by path because the two watches load independently and their order is not
    // fixed. If there is none, the empty request returned makes the comparisons below fail.
    const auto at = [&](const QString& path) {
        for (const auto& r : sent)
            if (r.method == "GET" && r.url.path() == path)
                return r;
        return supabase::HttpRequest{};
    };
    const auto itemsFetch = at("/rest/v1/shopping_list_items");
    QCOMPARE(queryValue(itemsFetch, "select"), QString("*"));
    QCOMPARE(queryValue(itemsFetch, "family_id"), "eq." + family);
    QCOMPARE(queryValue(itemsFetch, "order"), QString("created_at.desc.nullslast"));
    const auto entriesFetch = at("/rest/v1/meal_plan_entries");
    QCOMPARE(queryValue(entriesFetch, "select"), QString("*"));
    QCOMPARE(queryValue(entriesFetch, "family_id"), "eq." + family);
    // No order is requested for the plan, so the backend's row order must not be relied on.
    QVERIFY(!QUrlQuery(entriesFetch.url).hasQueryItem("order"));

    // The writes were awaited one after another, so their positions follow the calls above: 0 and
    // 1 add to the list, 2 ticks, 3 deletes, 4 clears, 5 and 6 change the plan.
    QList<supabase::HttpRequest> writes;
    for (const auto& r : sent)
        if (r.method != "GET")
            writes << r;
    const std::string f = family.toStdString(), me = owner.id.toStdString();
    QCOMPARE(writes[0].method, QByteArray("POST"));
    QCOMPARE(writes[0].url.path(), QString("/rest/v1/shopping_list_items"));
    // An item typed in by hand sends its missing amount and recipe as explicit nulls.
    QCOMPARE(bodyOf(writes[0]), dumped({{"family_id", f},
                                        {"text", "Milch"},
                                        {"amount", nullptr},
                                        {"source_recipe_id", nullptr},
                                        {"created_by", me}}));
    // Both ingredients travel as one array in one request. The empty amount of the second stays an
    // empty string and does not become null.
    QCOMPARE(bodyOf(writes[1]), dumped(Json::array({Json{{"family_id", f},
                                                         {"text", "Mehl"},
                                                         {"amount", "200 g"},
                                                         {"source_recipe_id", recipe.toStdString()},
                                                         {"created_by", me}},
                                                    Json{{"family_id", f},
                                                         {"text", "Salz"},
                                                         {"amount", ""},
                                                         {"source_recipe_id", recipe.toStdString()},
                                                         {"created_by", me}}})));
    QCOMPARE(writes[2].method, QByteArray("PATCH"));
    QCOMPARE(queryValue(writes[2], "id"), QString("eq.00000000-0000-4000-8000-000000000001"));
    QCOMPARE(bodyOf(writes[2]), dumped({{"is_checked", true}}));
    QCOMPARE(writes[3].method, QByteArray("DELETE"));
    QCOMPARE(queryValue(writes[3], "id"), QString("eq.00000000-0000-4000-8000-000000000001"));
    QCOMPARE(writes[4].method, QByteArray("DELETE"));
    // Both filters are needed: without the family the delete would not be limited to this list,
    // and without the tick it would take open items too.
    QCOMPARE(queryValue(writes[4], "family_id"), "eq." + family);
    QCOMPARE(queryValue(writes[4], "is_checked"), QString("eq.true"));
    QCOMPARE(writes[5].url.path(), QString("/rest/v1/meal_plan_entries"));
    QCOMPARE(bodyOf(writes[5]), dumped({{"family_id", f},
                                        {"recipe_id", recipe.toStdString()},
                                        {"plan_date", "2024-03-05"},
                                        {"created_by", me}}));
    QCOMPARE(writes[6].method, QByteArray("DELETE"));
    QCOMPARE(writes[6].url.path(), QString("/rest/v1/meal_plan_entries"));
    QCOMPARE(queryValue(writes[6], "id"), QString("eq.00000000-0000-4000-8000-000000000002"));
    for (const auto& w : writes)
        QVERIFY(!QUrlQuery(w.url).hasQueryItem("select")); // no rows asked back
}

// One member adds, ticks, deletes and clears; the other's list follows without a reload, in the
// order a fetch gives, and a row keeps its place in the model under the other's pointer. A third
// family sees none of it.
void TestLiveFamilyLists::shoppingListFollowsAnotherMember() {
    Member owner(backend_, "Olga");
    Member member(backend_, "Max");
    Member stranger(backend_, "Fremd");
    const QString family = owner.createFamily("Familie Einkauf");
    member.join(owner, family);
    const QString otherFamily = stranger.createFamily("Familie Anders");
    const QString recipe = owner.addRecipe(family, "Pfannkuchen",
                                           Json::array({Json{{"name", "Mehl"}, {"amount", "200 g"}},
                                                        Json{{"name", "Eier"}, {"amount", "3"}}}));

    ShoppingFollower theirs(member, family);
    ShoppingFollower ownFamily(stranger, otherFamily);
    ShoppingFollower peeking(stranger, family); // not a member: sees nothing
    // The first lists must be in before anything is written, so that later rows can only arrive as
    // pushes. For the non-member an empty list is expected, not an error.
    QTRY_VERIFY_WITH_TIMEOUT(theirs.lists == 1 && ownFamily.lists == 1 && peeking.lists == 1, wait);
    QVERIFY(theirs.shown().isEmpty());
    // Attached after the first load, so the reset count covers only the live changes.
    QSignalSpy resets(&theirs.model, &QAbstractItemModel::modelReset);

    const auto shopping = owner.shopping();
    awaitTask(shopping.addItem(family, "Milch"));
    QTRY_COMPARE_WITH_TIMEOUT(theirs.shown(), QStringList{"Milch"}, wait);
    awaitTask(shopping.addIngredients(
        family, {Ingredient("Mehl", "200 g"), Ingredient("Eier", "3")}, recipe));
    // Waits for the count only. The two rows come from one insert, so their order is not assumed
    // here but compared with a real fetch.
    QTRY_COMPARE_WITH_TIMEOUT(theirs.model.count(), 3, wait);
    QCOMPARE(theirs.shown(), freshList(owner, family)); // newest first in both paths
    QCOMPARE(theirs.shown().last(), QString("Milch"));

    // A persistent index follows its row through inserts and removals but turns invalid on a model
    // reset, so it shows whether the model is updated in place. The oldest item is last, at row 2
    // of 3.
    const QPersistentModelIndex pointed = theirs.model.index(2); // Milch
    const QString milk = pointed.data(ShoppingListModel::ItemIdRole).toString();
    awaitTask(shopping.setChecked(milk, true));
    QTRY_COMPARE_WITH_TIMEOUT(pointed.data(ShoppingListModel::CheckedRole), QVariant(true), wait);
    QCOMPARE(pointed.row(), 2);

    const QString eggs = theirs.model.index(theirs.shown().indexOf("3 Eier"))
                             .data(ShoppingListModel::ItemIdRole)
                             .toString();
    awaitTask(shopping.deleteItem(eggs));
    QTRY_COMPARE_WITH_TIMEOUT(theirs.shown(), (QStringList{"200 g Mehl", "Milch ✓"}), wait);

    awaitTask(shopping.clearChecked(family));
    QTRY_COMPARE_WITH_TIMEOUT(theirs.shown(), QStringList{"200 g Mehl"}, wait);

    awaitTask(shopping.addItem(family, "Butter"));
    QTRY_COMPARE_WITH_TIMEOUT(theirs.shown(), (QStringList{"Butter", "200 g Mehl"}), wait);
    // The comparison fetch above ran on the owner's client, so this member's log still holds only
    // the first load.
    QCOMPARE(member.fetchesOf("shopping_list_items"), 1); // no reload
    QCOMPARE(resets.size(), 0);

    QTest::qWait(300); // anything misdelivered would have come by now
    QVERIFY(ownFamily.shown().isEmpty());
    QVERIFY(peeking.shown().isEmpty());
    // Not even an empty list was delivered again, so the changes did not reach this watch at all.
    QCOMPARE(peeking.lists, 1);
    QVERIFY(ownFamily.errors.isEmpty() && peeking.errors.isEmpty());
}

void TestLiveFamilyLists::mealPlanFollowsAnotherMember() {
    Member owner(backend_, "Olga");
    Member member(backend_, "Max");
    Member stranger(backend_, "Fremd");
    const QString family = owner.createFamily("Familie Plan");
    member.join(owner, family);
    stranger.createFamily("Familie Anders");
    const QString soup = owner.addRecipe(family, "Kürbissuppe", Json::array());
    const QString bread = owner.addRecipe(family, "Brot", Json::array());
    // The member's recipe list knows the soup only (the bread is not synchronised yet).
    const RecipeMap known =
        recipeMap({Recipe({.id = soup, .familyId = family, .title = "Kürbissuppe"})});

    MealPlanFollower theirs(member, family, known);
    MealPlanFollower peeking(stranger, family);
    QTRY_VERIFY_WITH_TIMEOUT(theirs.lists == 1 && peeking.lists == 1, wait);

    const auto plan = owner.mealPlan();
    // Two local times close to midnight, on the day European clocks go back. At UTC+1 the second,
    // 00:00 on the 28th, is 23:00 on the 27th in UTC, so a conversion would put both meals on the
    // same day.
    awaitTask(plan.addEntry(QDateTime(QDate(2024, 10, 27), QTime(22, 0)), family, soup));
    awaitTask(plan.addEntry(QDateTime(QDate(2024, 10, 28), QTime(0, 0)), family, bread));
    QTRY_COMPARE_WITH_TIMEOUT(
        theirs.shown(), (QStringList{"2024-10-27 Kürbissuppe", "2024-10-28 Unbekanntes Rezept"}),
        wait);
    const QString first = theirs.model.index(0).data(MealPlanModel::EntryIdRole).toString();
    // The entry with the unsynchronised recipe is kept and flagged, not dropped.
    QVERIFY(!theirs.model.index(1).data(MealPlanModel::RecipeKnownRole).toBool());
    awaitTask(plan.removeEntry(first));
    QTRY_COMPARE_WITH_TIMEOUT(theirs.shown(), QStringList{"2024-10-28 Unbekanntes Rezept"}, wait);
    QCOMPARE(member.fetchesOf("meal_plan_entries"), 1);

    QTest::qWait(300);
    QVERIFY(peeking.shown().isEmpty());
}

// Cancelling the old family's watch removes its channel before the new family's watch starts;
// no change of the old family reaches the new list.
void TestLiveFamilyLists::switchingFamilyClosesTheOldChannelFirst() {
    Member owner(backend_, "Olga");
    Member member(backend_, "Max");
    const QString first = owner.createFamily("Familie Eins");
    const QString second = owner.createFamily("Familie Zwei");
    member.join(owner, first);
    member.join(owner, second);

    // Held by pointer and kept alive after the cancel, so its counters can show that nothing more
    // arrives.
    auto old = std::make_unique<ShoppingFollower>(member, first);
    QTRY_VERIFY_WITH_TIMEOUT(old->lists == 1, wait);
    // Keeps hold of the channel itself, because after the cancel it can no longer be found through
    // the client.
    const auto oldChannel = member.client->channel(shoppingChannel(first));
    QCOMPARE(oldChannel->state(), supabase::ChannelState::Joined);

    // The checks follow without any waiting, so cancel() has to remove and close the channel
    // before it returns.
    old->watch->cancel();
    QVERIFY(!member.hasChannel(shoppingChannel(first)));
    QCOMPARE(oldChannel->state(), supabase::ChannelState::Closed);
    ShoppingFollower current(member, second);
    QTRY_VERIFY_WITH_TIMEOUT(current.lists == 1, wait);

    const int oldLists = old->lists;
    // The old family's change goes first, so it is already stored when the new family's row
    // appears; the extra pause then gives a stray delivery time to show up.
    awaitTask(owner.shopping().addItem(first, "Alt"));
    awaitTask(owner.shopping().addItem(second, "Neu"));
    QTRY_COMPARE_WITH_TIMEOUT(current.shown(), QStringList{"Neu"}, wait);
    QTest::qWait(300);
    QCOMPARE(current.shown(), QStringList{"Neu"});
    QCOMPARE(old->lists, oldLists);
    QVERIFY(old->shown().isEmpty());
}

// The week's ingredients in one insert: all rows land, or none.
void TestLiveFamilyLists::weekGoesToTheListInOneRequest() {
    Member owner(backend_, "Olga");
    Member member(backend_, "Max");
    Member stranger(backend_, "Fremd");
    const QString family = owner.createFamily("Familie Woche");
    member.join(owner, family);
    // The recipe belongs to a family that the owner is not in, which makes the backend refuse a
    // row that points to it.
    const QString foreignRecipe =
        stranger.addRecipe(stranger.createFamily("Familie Anders"), "Fremdes", Json::array());
    const Json soupIngredients = Json::array(
        {Json{{"name", "Kürbis"}, {"amount", "1"}}, Json{{"name", "Sahne"}, {"amount", "200 ml"}}});
    const QString soup = owner.addRecipe(family, "Kürbissuppe", soupIngredients);
    const QString bread =
        owner.addRecipe(family, "Brot", Json::array({Json{{"name", "Mehl"}, {"amount", "500 g"}}}));
    const RecipeMap recipes = recipeMap({
        Recipe({.id = soup,
                .familyId = family,
                .title = "Kürbissuppe",
                .ingredients = {Ingredient("Kürbis", "1"), Ingredient("Sahne", "200 ml")}}),
        Recipe({.id = bread,
                .familyId = family,
                .title = "Brot",
                .ingredients = {Ingredient("Mehl", "500 g")}}),
    });
    ShoppingFollower theirs(member, family);
    QTRY_VERIFY_WITH_TIMEOUT(theirs.lists == 1, wait);

    // Builds plan entries in memory only; they are not stored, since turning a week into rows
    // needs just the entries and the recipe map.
    const auto entry = [&](const QString& recipe, const char* day) {
        return MealPlanEntry({.id = QUuid::createUuid().toString(QUuid::WithoutBraces),
                              .familyId = family,
                              .recipeId = recipe,
                              .planDate = QDate::fromString(day, Qt::ISODate).startOfDay()});
    };
    // The soup is planned twice with two ingredients and the bread once with one, which gives 2 +
    // 1 + 2 = 5 rows. Equal ingredients are not merged, so four rows name the soup as their source
    // and one the bread.
    const QList<SourcedIngredient> rows = weekShoppingRows(
        {entry(soup, "2024-06-03"), entry(bread, "2024-06-04"), entry(soup, "2024-06-05")},
        recipes);
    owner.log->clear();
    awaitTask(owner.shopping().addSourcedIngredients(family, rows));
    QCOMPARE(owner.log->count("/rest/v1/shopping_list_items"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(theirs.model.count(), 5, wait);
    QStringList sources;
    for (int row = 0; row < 5; ++row)
        sources << theirs.model.index(row).data(ShoppingListModel::SourceRecipeIdRole).toString();
    QCOMPARE(sources.count(soup), 4);
    QCOMPARE(sources.count(bread), 1);

    // A row that the backend refuses (a recipe of another family) takes the whole week with it.
    QList<SourcedIngredient> refused = rows;
    // Five good rows and one bad one go out in the same insert. If rows were stored one by one,
    // the list would grow from 5 to 10.
    refused.append({Ingredient("Fremd", ""), foreignRecipe});
    // Stays empty if nothing is thrown, and the prefix check below then fails.
    QString failure;
    try {
        awaitTask(owner.shopping().addSourcedIngredients(family, refused));
    } catch (const std::exception& error) {
        failure = "Fehler: " + errorText(error);
    }
    QVERIFY2(failure.startsWith("Fehler: PostgrestError: "), qPrintable(failure));
    QTest::qWait(300);
    QCOMPARE(theirs.model.count(), 5);
    // Asks the backend itself, because an unchanged live list alone could also mean that pushes
    // were missed.
    QCOMPARE(freshList(owner, family).size(), 5);
}

// Changes of another member that arrive while the fetch is under way are laid over its result:
// one made before the fetch was read (its row is in the result and is not doubled) and some
// made after it (the result is older than they are).
void TestLiveFamilyLists::changesWhileTheListLoadsAreKept() {
    Member owner(backend_, "Olga");
    Member member(backend_, "Max");
    const QString family = owner.createFamily("Familie Eilig");
    member.join(owner, family);
    const auto shopping = owner.shopping();
    awaitTask(shopping.addItem(family, "Ticken"));
    awaitTask(shopping.addItem(family, "Löschen"));
    // Runs on the owner's client on purpose: it is a GET on the shopping list table, which the
    // member's gate would hold along with the watch's fetch.
    const auto idOf = [&](const QString& text) {
        const Json row = owner.run(owner.client->from("shopping_list_items")
                                       .select("id")
                                       .eq("family_id", family)
                                       .eq("text", text)
                                       .single());
        return QString::fromStdString(row.at("id").get<std::string>());
    };

    // The test's own ear on the watch's channel: it hears what the watch hears, in the same
    // frame, and knows when the database side listens (whenever the backend acknowledges joins).
    // It keeps what it heard by row: the two rows added above may still be on their way from
    // the database when the channel joins, and then it hears them as well.
    QStringList heard;
    int listening = 0;
    const QString filter = "family_id=eq." + family;
    // Registered before the follower starts the watch that joins this channel, so both listen
    // through the same join.
    member.client->channel(shoppingChannel(family))
        ->onPostgresChanges("*", "public", "shopping_list_items", filter,
                            [&](const supabase::PostgresChange& change) {
                                const auto& row = change.eventType == "DELETE" ? change.oldRecord
                                                                               : change.newRecord;
                                // A deleted row may carry only its id, so the key falls back from
                                // the text to the id. Deletions are therefore awaited below as
                                // "DELETE" plus the id, other changes by their text.
                                const std::string key =
                                    row.value("text", row.value("id", std::string()));
                                heard << change.eventType + ' ' + QString::fromStdString(key);
                            })
        .onSystem([&](const Json& message) {
            // Joining the channel is not enough: only this message tells that database changes are
            // being delivered, and a row added earlier might not be pushed.
            if (message.value("extension", "") == "postgres_changes" &&
                message.value("status", "") == "ok")
                ++listening;
        });

    // Both holds are set before the follower exists, so its first fetch cannot slip past.
    member.gate->holdRequests = true;
    member.gate->holdAnswers = true;
    const auto channel = member.client->channel(shoppingChannel(family));
    // Stays empty if no fetch goes out, which makes the comparison with Joined fail as well.
    std::optional<supabase::ChannelState> stateAtFetch;
    member.gate->onFetch = [&] { stateAtFetch = channel->state(); };
    ShoppingFollower theirs(member, family);
    QTRY_VERIFY_WITH_TIMEOUT(member.gate->requestsHeld == 1 && listening == 1, wait);
    QCOMPARE(stateAtFetch, supabase::ChannelState::Joined); // the fetch waited for the join

    // Before the fetch is read.
    awaitTask(shopping.addItem(family, "Früh"));
    // The push must be heard while the fetch is still held. Only then does the row reach the watch
    // twice, once as a push and once in the result.
    QTRY_VERIFY_WITH_TIMEOUT(heard.contains("INSERT Früh"), wait);
    member.gate->releaseRequests();
    // The answer is now fixed with three rows: the early one, the one to delete and the unticked
    // one.
    QTRY_COMPARE_WITH_TIMEOUT(member.gate->answersHeld, 1, wait);

    // After it was read, before it lands.
    const QString deleted = idOf("Löschen");
    awaitTask(shopping.setChecked(idOf("Ticken"), true));
    awaitTask(shopping.deleteItem(deleted));
    awaitTask(shopping.addItem(family, "Spät"));
    QTRY_VERIFY_WITH_TIMEOUT(heard.contains("UPDATE Ticken") &&
                                 heard.contains("DELETE " + deleted) &&
                                 heard.contains("INSERT Spät"),
                             wait);
    // The pushes have arrived but nothing is shown yet: without a fetched list to lay them on, the
    // watch has to stay in loading.
    QCOMPARE(theirs.lists, 0);
    QVERIFY(theirs.model.loading());

    member.gate->releaseAnswers();
    QTRY_COMPARE_WITH_TIMEOUT(theirs.lists, 1, wait);
    // The held answer has neither the tick, the deletion nor the late row. Laying the pushes over
    // it ticks one row, removes one and puts the new one on top, while the early row appears once.
    QCOMPARE(theirs.shown(), (QStringList{"Spät", "Früh", "Ticken ✓"}));
    QCOMPARE(theirs.shown(), freshList(owner, family));
}

// A fetch that fails is the list's error state, not an endless load; retry() fetches again.
void TestLiveFamilyLists::failedFetchIsAnErrorWithRetry() {
    Member owner(backend_, "Olga");
    Member member(backend_, "Max");
    const QString family = owner.createFamily("Familie Fehler");
    member.join(owner, family);
    awaitTask(owner.shopping().addItem(family, "Milch"));

    // Set before the follower starts, so the very first fetch fails.
    member.gate->failRequests = true;
    ShoppingFollower theirs(member, family);
    QTRY_COMPARE_WITH_TIMEOUT(theirs.errors.size(), 1, wait);
    QCOMPARE(theirs.model.errorText(),
             QString("Fehler beim Laden: Exception: Verbindung abgelehnt"));
    QVERIFY(!theirs.model.loading());
    QCOMPARE(theirs.lists, 0);
    QVERIFY(member.hasChannel(shoppingChannel(family))); // the channel stays

    // Added while the watch has no list at all, so the push comes in without anything to apply it
    // to.
    awaitTask(owner.shopping().addItem(family, "Brot"));
    // Must be lifted before the retry, or the new fetch would fail in the same way.
    member.gate->failRequests = false;
    theirs.watch->retry();
    // Brot's push may land before or after the fetch: the same list either way.
    QTRY_COMPARE_WITH_TIMEOUT(theirs.shown(), (QStringList{"Brot", "Milch"}), wait);
    // The list that arrives has to clear the old message, not just appear beside it.
    QCOMPARE(theirs.model.errorText(), QString());

    awaitTask(owner.shopping().addItem(family, "Käse")); // live again
    QTRY_COMPARE_WITH_TIMEOUT(theirs.shown(), (QStringList{"Käse", "Brot", "Milch"}), wait);
}

// With the backend down every change fails with a message and a list that starts loading ends
// in its error state; once the backend is back the socket reconnects and every list is fetched
// again by itself. The suite's backend stays up for the others: this case stops one of its own.
void TestLiveFamilyLists::backendStopped() {
    // Declared before the members, so the process outlives their clients.
    BackendProcess backend;
    QVERIFY2(backend.start(), qPrintable(backend.error()));
    Member owner(backend, "Olga");
    Member member(backend, "Max");
    const QString family = owner.createFamily("Familie Pause");
    member.join(owner, family);
    const QString recipe = owner.addRecipe(family, "Brot", Json::array());
    awaitTask(owner.shopping().addItem(family, "Milch"));
    ShoppingFollower theirs(member, family);
    QTRY_COMPARE_WITH_TIMEOUT(theirs.shown(), QStringList{"Milch"}, wait);
    const QString milk = theirs.model.index(0).data(ShoppingListModel::ItemIdRole).toString();
    // Baseline for the proof further down that the member's list was fetched again without being
    // asked.
    const qsizetype fetchesBefore = member.fetchesOf("shopping_list_items");

    QVERIFY(backend.stop());
    const auto shopping = member.shopping();
    const auto plan = member.mealPlan();
    // Functions rather than ready tasks, so each request starts only when the loop calls it and
    // its exception lands in the try block.
    const QList<std::function<QCoro::Task<void>()>> changes{
        [&] { return shopping.addItem(family, "Brot"); },
        [&] { return shopping.setChecked(milk, true); },
        [&] { return shopping.deleteItem(milk); },
        [&] { return shopping.clearChecked(family); },
        [&] { return shopping.addIngredients(family, {Ingredient("Mehl", "")}, recipe); },
        [&] { return plan.addEntry(QDateTime::currentDateTime(), family, recipe); },
        [&] { return plan.removeEntry(milk); },
    };
    for (const auto& change : changes) {
        QString notice;
        try {
            awaitTask(change());
        } catch (const std::exception& error) {
            notice = "Fehler: " + errorText(error);
        }
        // The prefix is 19 characters long, so a length above 20 makes sure that some actual
        // message follows it. A lost connection reads as "Exception", unlike the "PostgrestError"
        // of a refused row.
        QVERIFY2(notice.startsWith("Fehler: Exception: ") && notice.size() > 20,
                 qPrintable(notice));
    }

    // With the backend down the channel cannot join, yet the load still has to end in an error
    // instead of waiting for the join.
    ShoppingFollower late(owner, family); // a list that starts loading now
    QTRY_COMPARE_WITH_TIMEOUT(late.errors.size(), 1, wait);
    QVERIFY(late.model.errorText().startsWith("Fehler beim Laden: Exception: "));
    QVERIFY(!late.model.loading());
    late.watch->retry();
    // A retry during the outage must report a second failure and not hang or stay silent.
    QTRY_COMPARE_WITH_TIMEOUT(late.errors.size(), 2, wait);
    // An outage does not empty a list that was already loaded.
    QCOMPARE(theirs.shown(), QStringList{"Milch"}); // the last list stays

    // The same process object starts again. The clients keep their address and sessions, and the
    // item stored before the stop is expected to be there still.
    QVERIFY2(backend.start(), qPrintable(backend.error()));
    // No retry is called here: the list has to recover on its own. The longer limit leaves room
    // for the reconnect and the new fetch.
    QTRY_COMPARE_WITH_TIMEOUT(late.shown(), QStringList{"Milch"}, 60000);
    QCOMPARE(late.model.errorText(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(member.fetchesOf("shopping_list_items") > fetchesBefore, wait);

    // One more change shows that both lists, the one that was loaded and the one that had failed,
    // are live again.
    awaitTask(owner.shopping().addItem(family, "Butter"));
    QTRY_COMPARE_WITH_TIMEOUT(theirs.shown(), (QStringList{"Butter", "Milch"}), wait);
    QTRY_COMPARE_WITH_TIMEOUT(late.shown(), (QStringList{"Butter", "Milch"}), wait);
}

// Starts the suite on a core application without a window system, which still provides the event
// loop that sockets and coroutines need. The include below is required because classes with
// Q_OBJECT are defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLiveFamilyLists)
#include "tst_live_family_lists.moc"
