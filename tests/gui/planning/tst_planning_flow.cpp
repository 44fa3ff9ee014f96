/*
 * Drives a recipe from planning to a finished shopping list in a real window, with two signed-in
 * clients on one backend. The setup builds the family, its second member and a recipe, and only
 * then opens the window for the first client. The planning test ends by filling the shopping list,
 * and the list test starts from those rows, so the two must run in the order they are declared.
 * Lookups by object name at the end of the class find the tiles and cards that both tests check.
 */
#include "core/providers.h"
#include "data/repositories/family_repository.h"
#include "data/repositories/recipe_repository.h"
#include "features/meal_plan/meal_plan_dates.h"
#include "features/meal_plan/plan_recipe_action.h"
#include "shell_window.h"
#include "support/app_fixture.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <QQmlComponent>
#include <QStandardPaths>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;
using Json = nlohmann::ordered_json;

namespace {

// Milliseconds, as an upper bound: the polling macros go on as soon as their condition holds.
constexpr int wait = 20000;

// Works on a copy, so that a list can be compared whatever its order. "2 Möhren" sorts before "250
// g Linsen", because the space after the 2 comes before the 5.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

} // namespace

// A recipe planned with the detail screen's button shows on its day card, the week goes to the
// shopping list, and a tick by a second member shows at once, all through the real views.
class TestPlanningFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(fixture_.start(), qPrintable(fixture_.error()));

        fixture_.signUpFresh(QStringLiteral("Planer"));
        family_ = awaitTask(FamilyRepository(fixture_.client()).createFamily("Planung"));
        // The second member has a client of its own, so what it writes can reach the window only
        // through the backend.
        other_ = fixture_.standaloneClient();
        awaitTask(other_->auth().signUp(uniqueEmail("zweiter"), testPassword,
                                        Json{{"display_name", "Zweiter"}}));
        const auto code = awaitTask(fixture_.client()
                                        .from("families")
                                        .select("invite_code")
                                        .eq("id", family_)
                                        .single()
                                        .execute());
        awaitTask(other_->rpc("join_family_by_code", {{"code", code.at("invite_code")}}).execute());
        // Each inner list of name and value pairs becomes a JSON object, and the list around the
        // two becomes an array.
        const auto recipe = awaitTask(other_->from("recipes")
                                          .insert({{"family_id", family_.toStdString()},
                                                   {"title", "Linsensuppe"},
                                                   {"ingredients",
                                                    {{{"name", "Linsen"}, {"amount", "250 g"}},
                                                     {{"name", "Möhren"}, {"amount", "2"}}}}})
                                          .select()
                                          .single()
                                          .execute());
        recipe_ =
            awaitTask(RecipeRepository(fixture_.client())
                          .fetchRecipe(QString::fromStdString(recipe.at("id").get<std::string>())));

        // Opened last, when the user already has a family, so the router settles on the recipes at
        // "/".
        window_.emplace(fixture_.sharedClient(), ShellSetup{.size = {900, 900}});
        QVERIFY(window_->shown());
        QTRY_COMPARE_WITH_TIMEOUT(window_->router().location(), QString("/"), wait);
    }

    // The button lives in the window's scene and was made by its engine, so it goes first; the
    // backend stops last, after its clients. The button is still set here only if the planning
    // test returned early.
    void cleanupTestCase() {
        button_.reset();
        window_.reset();
        other_.reset();
        fixture_.stop();
    }

    void planFromTheDetailButtonAndSeeItOnItsDay() {
        // The detail screen's button, as its view will hold it.
        PlanRecipeAction action(window_->container());
        action.setRecipe(recipe_);
        QQmlComponent component(
            window_->view()->engine(),
            QUrl("qrc:/qt/qml/Zestrel/features/meal_plan/PlanRecipeButton.qml"));
        // The action is handed over at creation, so the first bindings already see it. The cast
        // gives null if the component failed to load, and the next check then prints the reason.
        button_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"recipeAction", QVariant::fromValue(&action)}})));
        QVERIFY2(button_, qPrintable(component.errorString()));
        // This sets only the visual parent; button_ remains the owner.
        button_->setParentItem(window_->page());
        button_->setPosition({20, 100});
        QTRY_VERIFY(button_->isEnabled());
        QVERIFY(window_->click(button_.get()));

        QQuickItem* sheet = nullptr;
        // The assignment sits inside the condition, so each poll looks for the sheet again until
        // it exists.
        QTRY_VERIFY_WITH_TIMEOUT((sheet = window_->findInWindow("dayPicker")), wait);
        QTRY_VERIFY(sheet->isVisible());
        auto* days = sheet->findChild<QQuickItem*>("dayChoices");
        QVERIFY(days);
        QTRY_VERIFY(days->property("count").toInt() == 14);
        // Today, chosen by keyboard: the list has the focus and Enter picks the current day.
        QTRY_VERIFY(days->hasActiveFocus() || days->property("currentItem").value<QQuickItem*>());
        window_->key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!action.busy(), wait);
        QTRY_COMPARE(window_->notice(), QString("Zum Wochenplan hinzugefügt"));
        // The button holds a pointer to the local action and must not outlive it.
        button_.reset();

        window_->router().push("/meal-plan");
        QTRY_COMPARE_WITH_TIMEOUT(window_->pageTitle(), QString("Wochenplan"), wait);
        // Qt counts Monday as 1 and Sunday as 7, the cards from 0: a Wednesday is 3 and gives card
        // 2.
        const int today = QDate::currentDate().dayOfWeek() - 1;
        QTRY_VERIFY_WITH_TIMEOUT(dayCards().size() == 7, wait);
        QCOMPARE(itemsNamed(dayCards()[today], "dayLabel").value(0)->property("text"),
                 dayLabel(QDateTime::currentDateTime()));
        QTRY_VERIFY_WITH_TIMEOUT(mealTitles(dayCards()[today]) == QStringList{"Linsensuppe"}, wait);
        // Six days after the start is the week's last day: a week from the 3rd runs to the 9th.
        QCOMPARE(window_->item("weekRange")->property("text").toString(),
                 formatDate(startOfWeek(QDateTime::currentDateTime())) + " – " +
                     formatDate(addCalendarDays(startOfWeek(QDateTime::currentDateTime()), 6)));

        QQuickItem* generate = window_->item("generateButton");
        QVERIFY(generate->isEnabled());
        QVERIFY(window_->click(generate));
        // Waiting for the notice also means that the next test finds the ingredients on the list.
        QTRY_COMPARE_WITH_TIMEOUT(window_->notice(),
                                  QString("Zutaten der Woche zur Einkaufsliste hinzugefügt"), wait);
        // Next week is empty: nothing to generate.
        QVERIFY(window_->click("nextWeekButton"));
        QTRY_VERIFY(!window_->item("generateButton")->isEnabled());
    }

    void tickOnASecondClientShowsAtOnce() {
        window_->router().go("/shopping-list");
        QTRY_COMPARE_WITH_TIMEOUT(window_->pageTitle(), QString("Einkaufsliste"), wait);
        // One request, one time: the two follow their ids.
        QTRY_COMPARE_WITH_TIMEOUT(sorted(labels()), (QStringList{"2 Möhren", "250 g Linsen"}),
                                  wait);

        // The row keeps the name apart from the amount, so the filter is "Linsen" though the tile
        // reads "250 g Linsen". Selecting the id returns the changed rows, which makes a filter
        // that matched nothing visible as a count of 0.
        const auto rows = awaitTask(other_->from("shopping_list_items")
                                        .update({{"is_checked", true}})
                                        .eq("family_id", family_)
                                        .eq("text", "Linsen")
                                        .select("id")
                                        .execute());
        QCOMPARE(rows.size(), 1u);
        // Nothing in the window asks for a reload here; the poll waits for the other client's
        // change to arrive.
        QTRY_VERIFY_WITH_TIMEOUT(
            tile("250 g Linsen") && tile("250 g Linsen")->property("checked").toBool(), wait);
        QVERIFY(tile("250 g Linsen")
                    ->findChild<QQuickItem*>("itemLabel")
                    ->property("font")
                    .value<QFont>()
                    .strikeOut());

        // Keyboard: Ctrl+L to the field, type, Enter adds; Space ticks, Delete removes.
        window_->key(Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY(window_->item("addField")->hasActiveFocus());
        window_->typeKeys("Salz");
        window_->key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(labels().contains("Salz"), wait);
        QTRY_COMPARE(window_->item("addField")->property("text").toString(), QString());

        tile("Salz")->forceActiveFocus();
        window_->key(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(tile("Salz")->property("checked").toBool(), wait);
        tile("2 Möhren")->forceActiveFocus();
        window_->key(Qt::Key_Delete);
        QTRY_VERIFY_WITH_TIMEOUT(!labels().contains("2 Möhren"), wait);

        // Linsen was ticked by the second member, Salz by Space, and Möhren is deleted, so
        // clearing the ticked items leaves nothing.
        QVERIFY(window_->click("clearCheckedButton"));
        QTRY_COMPARE_WITH_TIMEOUT(labels(), QStringList{}, wait);
        QTRY_VERIFY(window_->item("emptyText")->isVisible());
    }

private:
    QList<QQuickItem*> dayCards() { return itemsNamed(window_->page(), "dayCard"); }
    QStringList mealTitles(QQuickItem* card) {
        QStringList out;
        for (QQuickItem* title : itemsNamed(card, "mealTitle"))
            out << title->property("text").toString();
        return out;
    }
    // The list's tiles in list order (the delegates' positions).
    QList<QQuickItem*> tiles() {
        QList<QQuickItem*> out;
        QQuickItem* list = window_->find("itemList");
        if (!list)
            return out;
        // The label is only a part of the tile; its parent item carries the "label" and "checked"
        // properties and takes the focus.
        for (QQuickItem* label : itemsNamed(list, "itemLabel"))
            out << label->parentItem();
        std::sort(out.begin(), out.end(),
                  [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return out;
    }
    QStringList labels() {
        QStringList out;
        for (QQuickItem* t : tiles())
            out << t->property("label").toString();
        return out;
    }
    // Null when no tile has this label. Callers look the tile up anew each time instead of keeping
    // a pointer to a delegate that the list may replace.
    QQuickItem* tile(const QString& label) {
        for (QQuickItem* t : tiles())
            if (t->property("label").toString() == label)
                return t;
        return nullptr;
    }

    // Declared first and so destroyed last: the clients, the window and the button go before the
    // backend they depend on.
    AppFixture fixture_;
    std::unique_ptr<supabase::SupabaseClient> other_;
    QString family_;
    std::optional<Recipe> recipe_;
    std::optional<ShellWindow> window_;
    std::unique_ptr<QQuickItem> button_;
};

QTEST_MAIN(TestPlanningFlow)
#include "tst_planning_flow.moc"
