/*
 * Follows user actions from the screen to the stored row and back: the tests call a screen's
 * methods, wait until its model shows the result, and compare that with the request log, the
 * collected notices and the rows the second member reads. The app fixture, the gate in its network
 * and the database are shared by all tests, so init() resets the gate, notices and sheets before
 * each one. Tests are kept apart by freshFamily(), which signs up a new user; container() is
 * called after it, so the providers start out with that user. Answers and live changes come in
 * through the event loop, hence the QTRY waits.
 */
#include "core/planning_providers.h"
#include "core/providers.h"
#include "core/recipe_providers.h"
#include "data/repositories/family_repository.h"
#include "data/repositories/recipe_repository.h"
#include "features/meal_plan/meal_plan_dates.h"
#include "features/meal_plan/meal_plan_day_picker.h"
#include "features/meal_plan/meal_plan_screen.h"
#include "features/meal_plan/plan_recipe_action.h"
#include "features/meal_plan/recipe_picker_sheet.h"
#include "features/shopping_list/add_recipe_to_list_action.h"
#include "features/shopping_list/shopping_list_screen.h"
#include "recipe_backend_fixture.h"

#include <nlohmann/json.hpp>
#include <QTemporaryDir>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;
using Json = nlohmann::ordered_json;

namespace {

// Milliseconds, as an upper limit: the QTRY macros go on as soon as their condition holds, so the
// full time is spent only on a failure.
constexpr int wait = 20000;

// Has to match the name the app gives its channel letter by letter: table "t" and family "42" give
// "public:t:family_id=eq.42". With a wrong name, the checks that a channel is gone would hold by
// themselves.
QString channelOf(const QString& table, const QString& family) {
    return "public:" + table + ":family_id=eq." + family;
}

// Compares names only; it does not tell whether the server has confirmed the subscription.
bool hasChannel(supabase::SupabaseClient& client, const QString& name) {
    for (const auto& channel : client.realtime().channels())
        if (channel->name() == name)
            return true;
    return false;
}

// "label" per row, ticked ones with " ✓", in model order.
QStringList shown(const ShoppingListModel& model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        out << index.data(ShoppingListModel::LabelRole).toString() +
                   (index.data(ShoppingListModel::CheckedRole).toBool() ? " ✓" : "");
    }
    return out;
}

// Takes the first row with that label, so a test has to keep its labels distinct. Without a match
// the id is empty.
QString idAt(const ShoppingListModel& model, const QString& label) {
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row).data(ShoppingListModel::LabelRole).toString() == label)
            return model.index(row).data(ShoppingListModel::ItemIdRole).toString();
    return {};
}

// One title per entry in model order; a recipe planned twice appears twice.
QStringList titles(const MealPlanModel& model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row).data(MealPlanModel::TitleRole).toString();
    return out;
}

// Days count from 0, the first day of the week shown, to 6.
DayCard* card(MealPlanScreen& screen, int day) {
    return qobject_cast<DayCard*>(screen.days().at(day));
}

// "amount text|source" of every item of the family, as the backend holds them.
QStringList backendItems(const Member& member, const QString& family) {
    QStringList out;
    for (const auto& row : member.run(member.client->from("shopping_list_items")
                                          .select("text,amount,source_recipe_id")
                                          .eq("family_id", family))) {
        // A null amount gives the text alone, while an empty one still gets the separating space:
        // "" and "Salz" become " Salz". That keeps the two cases apart in the comparisons.
        out << QString::fromStdString(row.value("amount", Json()).is_null()
                                          ? row.at("text").get<std::string>()
                                          : row.at("amount").get<std::string>() + " " +
                                                row.at("text").get<std::string>());
    }
    // The query asks for no order, so the rows are sorted here and expected lists have to be
    // written in sorted order, such as " Salz" before "300 g Mehl".
    out.sort();
    return out;
}

// Counts requests, not rows, as one POST can insert several. Ticking or deleting is not counted
// unless it is sent as a POST.
qsizetype posts(const RequestLog& log, const QString& table) {
    qsizetype n = 0;
    for (const auto& request : log.requests)
        if (request.method == "POST" && request.url.path().endsWith("/" + table))
            ++n;
    return n;
}

} // namespace

// The meal plan and shopping list screens, their providers and the detail screen's two actions,
// in a container as the run makes it, against the suite's backend, with a second member whose
// changes arrive live.
class TestPlanningScreens : public QObject {
    Q_OBJECT

    AppFixture app_;
    // Handed to the app's network by address, so setting its mode in a test acts on the client
    // already running.
    RestGate gate_;
    QTemporaryDir dir_;
    std::shared_ptr<AppDatabase> db_;

    // Each call gives a container with provider state of its own, but all of them use the one
    // database file in the temporary directory. The tests declare their screens after the
    // container, so the screens are destroyed first.
    std::unique_ptr<state::ProviderContainer> container() {
        auto options = app_.containerOptions();
        options.overrides.push_back(state::overrideWithValue(appDatabaseProvider, db_));
        return std::make_unique<state::ProviderContainer>(options);
    }

    // A fresh user of the app with a family of their own, and a second member in it.
    QString freshFamily(std::unique_ptr<Member>& other, const QString& name) {
        app_.signUpFresh(name);
        const QString family = awaitTask(FamilyRepository(app_.client()).createFamily(name));
        other = std::make_unique<Member>(app_.backend(), QStringLiteral("Mitglied"));
        // The code is read by the app's user, who belongs to the family already; the other member
        // needs it to join.
        const auto row = awaitTask(app_.client()
                                       .from("families")
                                       .select("invite_code")
                                       .eq("id", family)
                                       .single()
                                       .execute());
        // From here on the second client can read and write the family's rows, which addItem(),
        // addRecipe() and backendItems() build on.
        other->run(other->client->rpc("join_family_by_code", {{"code", row.at("invite_code")}}));
        return family;
    }

    QString addRecipe(const Member& member, const QString& family, const QString& title,
                      const Json& ingredients) {
        // Always for 4 servings, the base from which detailActions() works out its factor.
        const auto row = member.run(member.client->from("recipes")
                                        .insert({{"family_id", family.toStdString()},
                                                 {"title", title.toStdString()},
                                                 {"servings", 4},
                                                 {"ingredients", ingredients}})
                                        .select("id")
                                        .single());
        return QString::fromStdString(row.at("id").get<std::string>());
    }

    // Sets only the family and the text; the other columns are left to the database.
    void addItem(const Member& member, const QString& family, const QString& text) {
        member.run(
            member.client->from("shopping_list_items")
                .insert({{"family_id", family.toStdString()}, {"text", text.toStdString()}}));
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        // The gate has to be part of the network when the app starts, as the tests later only
        // switch its mode.
        QVERIFY2(app_.start(gatedNetwork(&gate_)), qPrintable(app_.error()));
        db_ = std::make_shared<AppDatabase>(dir_.filePath("quirlo_app.sqlite"));
    }
    // A test that fails halfway leaves the gate offline or holding requests, which would stall the
    // next one. Releasing it also ends the offline mode, as the meal plan test shows when it goes
    // on to remove an entry.
    void init() {
        gate_.release();
        app_.ui().notices.clear();
        app_.ui().holdSheets = false;
        app_.ui().sheets.clear();
    }

    // Add (trimmed, blanks send nothing), tick, delete and clear; the other member's changes
    // arrive without a reload.
    void shoppingListFollowsBothMembers() {
        std::unique_ptr<Member> other;
        const QString family = freshFamily(other, QStringLiteral("Einkauf"));
        auto c = container();
        ShoppingListScreen screen(ScreenContext(*c, nullptr));
        ShoppingListModel& items = *screen.items();
        QTRY_VERIFY_WITH_TIMEOUT(!items.loading(), wait);
        QCOMPARE(items.count(), 0);
        // The other member's item is to arrive without a reload, so the channel has to exist
        // before that item is added; otherwise the change could be missed.
        QTRY_VERIFY_WITH_TIMEOUT(
            hasChannel(app_.client(), channelOf("shopping_list_items", family)), wait);

        app_.log().clear();
        screen.setNewItemText(QStringLiteral("   "));
        screen.addItem();
        // A refused blank stays in the field, whereas a successful add empties it, as checked
        // further down.
        QCOMPARE(screen.newItemText(), QStringLiteral("   "));
        QCOMPARE(posts(app_.log(), "shopping_list_items"), 0);

        screen.setNewItemText(QStringLiteral("  Milch  "));
        screen.addItem();
        QTRY_COMPARE_WITH_TIMEOUT(shown(items), QStringList{"Milch"}, wait);
        QCOMPARE(screen.newItemText(), QString());
        // The log was cleared above and the blank text sent nothing, so the first request is the
        // one for "Milch".
        const Json body = Json::parse(app_.log().requests.at(0).body.toStdString());
        // Parsing and dumping again removes any spacing from the body, so this search does not
        // depend on how it was written. It asks for an explicit null, not merely a missing key.
        QCOMPARE(QString::fromStdString(body.dump()).contains(R"("amount":null)"), true);
        QCOMPARE(QString::fromStdString(body.dump()).contains(R"("source_recipe_id":null)"), true);

        addItem(*other, family, QStringLiteral("Brot"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(items).contains("Brot"), wait);

        screen.setChecked(idAt(items, "Milch"), true);
        // The tick has to be visible before clearing; sent too early, the clearing could find
        // nothing ticked and leave "Milch" in the list.
        QTRY_VERIFY_WITH_TIMEOUT(shown(items).contains("Milch ✓"), wait);
        screen.clearChecked();
        QTRY_COMPARE_WITH_TIMEOUT(shown(items), QStringList{"Brot"}, wait);
        // Nothing ticked: sent anyway, nothing changes.
        app_.log().clear();
        screen.clearChecked();
        QTRY_VERIFY_WITH_TIMEOUT(app_.log().count("/shopping_list_items") >= 1, wait);
        screen.deleteItem(idAt(items, "Brot"));
        QTRY_COMPARE_WITH_TIMEOUT(items.count(), 0, wait);
        QVERIFY(app_.ui().notices.isEmpty());
    }

    // With the network gone every change says so and the list stays; the typed text stays too.
    void shoppingListFailuresAreNotices() {
        std::unique_ptr<Member> other;
        const QString family = freshFamily(other, QStringLiteral("Offline"));
        addItem(*other, family, QStringLiteral("Reis"));
        auto c = container();
        ShoppingListScreen screen(ScreenContext(*c, nullptr));
        // The list has to be loaded before the network goes, both to get the id and because the
        // loading itself would fail offline.
        QTRY_COMPARE_WITH_TIMEOUT(shown(*screen.items()), QStringList{"Reis"}, wait);
        const QString id = idAt(*screen.items(), "Reis");

        gate_.mode = RestGate::Mode::Offline;
        screen.setNewItemText(QStringLiteral("Nudeln"));
        screen.addItem();
        screen.setChecked(id, true);
        screen.deleteItem(id);
        screen.clearChecked();
        // One notice for each of the four actions: add, tick, delete and clear.
        QTRY_COMPARE_WITH_TIMEOUT(app_.ui().notices.size(), 4, wait);
        for (const QString& notice : app_.ui().notices)
            QCOMPARE(notice, QStringLiteral("Fehler: Exception: Netzwerk nicht erreichbar"));
        QCOMPARE(screen.newItemText(), QStringLiteral("Nudeln"));
        // The item is neither ticked nor gone, so no change is left showing that the backend did
        // not take.
        QCOMPARE(shown(*screen.items()), QStringList{"Reis"});
        QVERIFY(!screen.busy());
    }

    // A second press while the request runs sends nothing more.
    void secondPressesAreIgnored() {
        std::unique_ptr<Member> other;
        const QString family = freshFamily(other, QStringLiteral("Doppelt"));
        auto c = container();
        ShoppingListScreen screen(ScreenContext(*c, nullptr));
        // Loaded before the gate starts holding, otherwise the list's own request would be stopped
        // and counted too.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.items()->loading(), wait);

        app_.log().clear();
        gate_.mode = RestGate::Mode::Hold;
        screen.setNewItemText(QStringLiteral("Käse"));
        screen.addItem();
        screen.addItem();
        // This passes as soon as one request is held, so it cannot rule out a second arriving
        // later; the count of POSTs after the release does.
        QTRY_COMPARE(gate_.held, 1);
        QVERIFY(screen.busy());
        gate_.release();
        QTRY_COMPARE_WITH_TIMEOUT(shown(*screen.items()), QStringList{"Käse"}, wait);
        QCOMPARE(posts(app_.log(), "shopping_list_items"), 1);
        QCOMPARE(backendItems(*other, family), QStringList{"Käse"});
    }

    // The old family's channel goes before the new family's list comes; no family: one empty
    // list and no channel.
    void providersFollowTheActiveFamily() {
        std::unique_ptr<Member> other;
        const QString first = freshFamily(other, QStringLiteral("Erste"));
        addItem(*other, first, QStringLiteral("Äpfel"));
        const QString second =
            awaitTask(FamilyRepository(app_.client()).createFamily(QStringLiteral("Zweite")));
        auto c = container();
        c->invalidate(userFamiliesProvider);
        // Chosen explicitly, so the test does not depend on which of the two families is active at
        // the start.
        awaitTask(switchActiveFamily(*c, first));

        ShoppingListScreen screen(ScreenContext(*c, nullptr));
        QTRY_COMPARE_WITH_TIMEOUT(shown(*screen.items()), QStringList{"Äpfel"}, wait);
        QVERIFY(hasChannel(app_.client(), channelOf("shopping_list_items", first)));

        // The loading state may be over between two polls of a QTRY macro, so it is recorded from
        // the signal. It shows that the old list was not simply kept until the new one came.
        bool loadingSeen = false;
        QObject::connect(screen.items(), &DiffListModelBase::statusChanged, &screen,
                         [&] { loadingSeen = loadingSeen || screen.items()->loading(); });
        awaitTask(switchActiveFamily(*c, second));
        QTRY_VERIFY_WITH_TIMEOUT(
            !hasChannel(app_.client(), channelOf("shopping_list_items", first)), wait);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.items()->loading() && screen.items()->count() == 0, wait);
        QVERIFY(loadingSeen);
        QTRY_VERIFY_WITH_TIMEOUT(
            hasChannel(app_.client(), channelOf("shopping_list_items", second)), wait);
        // The first family's changes reach nobody here.
        addItem(*other, first, QStringLiteral("Birnen"));
        // There is no event to wait for when nothing should happen, so a fixed pause gives a stray
        // change time to arrive.
        QTest::qWait(500);
        QCOMPARE(screen.items()->count(), 0);

        // This user gets no family, unlike those from freshFamily(). Both screens still have to
        // finish loading instead of waiting for one.
        app_.signUpFresh(QStringLiteral("Ohne"));
        auto lonely = container();
        ShoppingListScreen empty(ScreenContext(*lonely, nullptr));
        MealPlanScreen plan(ScreenContext(*lonely, nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(!empty.items()->loading() && !plan.week()->loading(), wait);
        QCOMPARE(empty.items()->count(), 0);
        for (const auto& channel : app_.client().realtime().channels())
            QVERIFY2(!channel->name().contains("shopping_list_items") &&
                         !channel->name().contains("meal_plan_entries"),
                     qPrintable(channel->name()));
    }

    // Plan through the picker (search ignores case), remove, an entry of a deleted recipe, and
    // the week's ingredients to the shopping list: a recipe planned twice gives them twice.
    void mealPlanScreenPlansAndGenerates() {
        std::unique_ptr<Member> other;
        const QString family = freshFamily(other, QStringLiteral("Woche"));
        const QString soup = addRecipe(
            *other, family, QStringLiteral("Kürbissuppe"),
            {{{"name", "Kürbis"}, {"amount", "1"}}, {{"name", "Brühe"}, {"amount", "500 ml"}}});
        const QString cake = addRecipe(*other, family, QStringLiteral("Kuchen"),
                                       {{{"name", "Mehl"}, {"amount", "200 g"}}});
        auto c = container();
        MealPlanScreen screen(ScreenContext(*c, nullptr));
        // The picker is to offer these recipes, so they have to be there before it is opened.
        QTRY_COMPARE_WITH_TIMEOUT(screen.recipes().size(), 2, wait);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.week()->loading(), wait);
        QCOMPARE(screen.weekStart(), startOfWeek(QDateTime::currentDateTime()));
        QCOMPARE(screen.week()->count(), 0);

        // Holding the sheet keeps the picker open so that its model can be used like a user would.
        // The wait looks at the card of the chosen day only, so the same recipe on another day
        // cannot satisfy it.
        const auto plan = [&](int day, const QString& search, const QString& title) {
            app_.ui().holdSheets = true;
            card(screen, day)->pickRecipe();
            QVERIFY(!app_.ui().sheets.isEmpty());
            auto* picker = qobject_cast<RecipePickerSheet*>(app_.ui().sheets.last().model);
            QVERIFY(picker);
            picker->setSearchText(search);
            // Each search text fits one of the two recipes, so the first match is the one wanted:
            // "SUPPE" finds "Kürbissuppe", "kuch" finds "Kuchen".
            QCOMPARE(picker->matches()->count(), 1);
            const QModelIndex first = picker->matches()->index(0);
            QCOMPARE(first.data(RecipeChoiceModel::TitleRole).toString(), title);
            picker->choose(first.data(RecipeChoiceModel::RecipeIdRole).toString());
            QTRY_VERIFY_WITH_TIMEOUT(titles(*card(screen, day)->meals()).contains(title), wait);
        };
        plan(0, QStringLiteral("SUPPE"), QStringLiteral("Kürbissuppe"));
        plan(2, QStringLiteral("suppe"), QStringLiteral("Kürbissuppe"));
        plan(6, QStringLiteral("kuch"), QStringLiteral("Kuchen"));
        QCOMPARE(screen.week()->count(), 3);

        // A dismissed picker plans nothing.
        card(screen, 1)->pickRecipe();
        // Sheets are still held from the planning above, so this one stays open until it is closed
        // here without a choice.
        app_.ui().closeSheet();
        QTest::qWait(200);
        QCOMPARE(card(screen, 1)->meals()->count(), 0);

        // A deleted recipe takes its entries with it (the rows cascade); the week follows live.
        other->deleteRecipe(cake);
        QTRY_COMPARE_WITH_TIMEOUT(card(screen, 6)->meals()->count(), 0, wait);
        // Three entries were planned and the one for the cake is gone.
        QCOMPARE(screen.week()->count(), 2);

        screen.generateShoppingList();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.busy(), wait);
        QCOMPARE(app_.ui().notices, QStringList{"Zutaten der Woche zur Einkaufsliste hinzugefügt"});
        // The soup stands on days 0 and 2 with two ingredients each, which makes four rows. Equal
        // rows are not merged, and the deleted cake adds no "200 g Mehl".
        QCOMPARE(backendItems(*other, family),
                 (QStringList{"1 Kürbis", "1 Kürbis", "500 ml Brühe", "500 ml Brühe"}));

        // Offline: a notice, and not one row more.
        gate_.mode = RestGate::Mode::Offline;
        screen.generateShoppingList();
        QTRY_COMPARE_WITH_TIMEOUT(app_.ui().notices.size(), 2, wait);
        QVERIFY(app_.ui().notices.last().startsWith("Fehler: "));
        gate_.release();
        QCOMPARE(backendItems(*other, family).size(), 4);

        // The next week has nothing; the entries stay on their days when coming back.
        screen.nextWeek();
        QCOMPARE(screen.week()->count(), 0);
        screen.previousWeek();
        // Compared without a wait, so going back has to show both entries at once and not only
        // after another request.
        QCOMPARE(screen.week()->count(), 2);

        const QString entry =
            card(screen, 2)->meals()->index(0).data(MealPlanModel::EntryIdRole).toString();
        // Removal goes by the entry's id, not the recipe's: the same soup is planned on day 0 and
        // has to stay there.
        card(screen, 2)->remove(entry);
        QTRY_COMPARE_WITH_TIMEOUT(card(screen, 2)->meals()->count(), 0, wait);
        QCOMPARE(titles(*screen.week()), QStringList{"Kürbissuppe"});
        // Removing an entry successfully gives no notice, so the two from generating the list
        // remain the only ones.
        QVERIFY(app_.ui().notices.size() == 2);
    }

    // The detail screen's two buttons: plan on a chosen day; send the ingredients scaled as
    // shown; a failure is a notice.
    void detailActions() {
        std::unique_ptr<Member> other;
        const QString family = freshFamily(other, QStringLiteral("Detail"));
        const QString id = addRecipe(
            *other, family, QStringLiteral("Brot"),
            {{{"name", "Mehl"}, {"amount", "200 g"}}, {{"name", "Salz"}, {"amount", ""}}});
        const Recipe recipe = awaitTask(RecipeRepository(app_.client()).fetchRecipe(id));
        auto c = container();
        const QDateTime now = QDateTime::currentDateTime();

        // The clock is fixed at one moment, so the picker's days and the expected date agree even
        // if midnight passes during the test.
        PlanRecipeAction plan(*c, nullptr, [now] { return now; });
        plan.run(); // no recipe yet: nothing
        QVERIFY(!plan.busy());
        plan.setRecipe(recipe);
        app_.ui().holdSheets = true;
        plan.run();
        plan.run();
        // The second run came while the first sheet was still open and must not open another.
        QCOMPARE(app_.ui().sheets.size(), 1);
        auto* picker = qobject_cast<MealPlanDayPicker*>(app_.ui().sheets.last().model);
        QVERIFY(picker);
        QCOMPARE(picker->labels().size(), 14);
        QCOMPARE(picker->labels().first(), dayLabel(now));
        // The choice is an index into the labels, with 0 for today, so the row is expected two
        // calendar days after the fixed moment.
        picker->choose(2);
        QTRY_VERIFY_WITH_TIMEOUT(!plan.busy(), wait);
        QCOMPARE(app_.ui().notices, QStringList{"Zum Wochenplan hinzugefügt"});
        const auto rows = other->run(other->client->from("meal_plan_entries")
                                         .select("recipe_id,plan_date")
                                         .eq("family_id", family));
        QCOMPARE(rows.size(), 1u);
        QCOMPARE(QString::fromStdString(rows[0].at("plan_date").get<std::string>()),
                 MealPlanRepository::dateOnly(addCalendarDays(now, 2)));

        AddRecipeToListAction add(*c);
        add.setRecipe(recipe);
        // The recipe is for 4 servings and 6 are wanted, so the factor is 1.5 and "200 g" becomes
        // "300 g". As integers, 6 / 4 would give 1 and scale nothing.
        add.setFactor(6.0 / 4.0);
        app_.log().clear();
        add.run();
        add.run();
        QTRY_VERIFY_WITH_TIMEOUT(!add.busy(), wait);
        // Two presses and two ingredients, but one POST: the second press is ignored and both rows
        // travel in one request.
        QCOMPARE(posts(app_.log(), "shopping_list_items"), 1);
        // An empty amount is stored as an empty text.
        QCOMPARE(backendItems(*other, family), (QStringList{" Salz", "300 g Mehl"}));
        QCOMPARE(app_.ui().notices.last(), QStringLiteral("Zutaten zur Einkaufsliste hinzugefügt"));

        gate_.mode = RestGate::Mode::Offline;
        add.run();
        QTRY_VERIFY_WITH_TIMEOUT(!add.busy(), wait);
        QCOMPARE(app_.ui().notices.last(),
                 QStringLiteral("Fehler: Exception: Netzwerk nicht erreichbar"));
        // Still offline, yet the picker opens, since its days come from the clock. Only storing
        // the choice fails.
        plan.run();
        qobject_cast<MealPlanDayPicker*>(app_.ui().sheets.last().model)->choose(0);
        QTRY_VERIFY_WITH_TIMEOUT(!plan.busy(), wait);
        QCOMPARE(app_.ui().notices.last(),
                 QStringLiteral("Fehler: Exception: Netzwerk nicht erreichbar"));
    }
};

QTEST_MAIN(TestPlanningScreens)
#include "tst_planning_screens.moc"
