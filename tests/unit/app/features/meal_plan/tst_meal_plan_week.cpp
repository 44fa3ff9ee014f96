/*
 * Checks how the entries of a meal plan become one week of days and that week's shopping rows.
 * Entries are built from JSON with bare dates, cut down to a week by its Monday, and then spread
 * over seven days together with the recipes they point to. Shopping rows come from the same
 * entries and recipe map but skip the step by day. The expected dates rely on a zone with the
 * autumn clock change of 27 October 2024, which is checked first.
 */
#include "data/models/meal_plan_entry.h"
#include "features/meal_plan/meal_plan_dates.h"
#include "features/meal_plan/meal_plan_week.h"

#include <nlohmann/json.hpp>
#include <QtTest>

using namespace zestrel;

namespace {

// Local time at a full hour, midnight by default.
QDateTime local(int y, int mo, int d, int h = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, 0), Qt::LocalTime);
}

// As the backend sends it: a bare date.
MealPlanEntry entry(const QString& id, const QString& recipeId, const QString& planDate) {
    return MealPlanEntry::fromJson(Json{{"id", id.toStdString()},
                                        {"family_id", "f"},
                                        {"recipe_id", recipeId.toStdString()},
                                        {"plan_date", planDate.toStdString()}});
}

Recipe recipe(const QString& id, const QString& title, QList<Ingredient> ingredients = {}) {
    return Recipe({.id = id, .familyId = "f", .title = title, .ingredients = ingredients});
}

// "Montag, 3.6.: a b | Sonntag, 9.6.: c" for the days that have meals.
QString plannedDays(const std::array<PlanDay, 7>& days) {
    QStringList out;
    for (const PlanDay& day : days) {
        QStringList meals;
        for (const PlannedMeal& meal : day.meals)
            meals << meal.id();
        // Days without meals are left out, so the expected text also shows that no meal landed on
        // another day.
        if (!meals.isEmpty())
            out << dayLabel(day.date) + ": " + meals.join(u' ');
    }
    return out.join(" | ");
}

} // namespace

class TestMealPlanWeek : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void entriesOnTheirDays_data();
    void entriesOnTheirDays();
    void daysAreCalendarDays();
    void unknownRecipe();
    void shoppingRowsOfTheWeek();
};

// Without a 25-hour day the rows around the autumn change would pass without testing the change.
void TestMealPlanWeek::initTestCase() {
    QVERIFY(local(2024, 10, 27).secsTo(local(2024, 10, 28)) == 25 * 3600); // TZ=Europe/Berlin
}

void TestMealPlanWeek::entriesOnTheirDays_data() {
    QTest::addColumn<QDateTime>("opened");
    QTest::addColumn<int>("weeksLater"); // presses of the right button
    QTest::addColumn<QString>("expected");

    // Entries a…h are planned on: 2024-06-02 (Sun), 06-03 (Mon), 06-09 (Sun), 06-10 (Mon),
    // 10-27 (Sun, 25 hours), 10-28 (Mon), 11-03 (Sun), and a second one on 06-03.
    QTest::newRow("opened on a Sunday")
        << local(2024, 6, 9, 18) << 0 << "Montag, 3.6.: b h | Sonntag, 9.6.: c";
    // Midnight on Monday already belongs to the new week, so entry c of the Sunday before must not
    // appear.
    QTest::newRow("opened on a Monday") << local(2024, 6, 10, 0) << 0 << "Montag, 10.6.: d";
    // The week before runs from 27 May to 2 June, and only its last day has an entry.
    QTest::newRow("week before") << local(2024, 6, 3, 8) << -1 << "Sonntag, 2.6.: a";
    QTest::newRow("week of the autumn change")
        << local(2024, 10, 23, 12) << 0 << "Sonntag, 27.10.: e";
    QTest::newRow("forward across the change")
        << local(2024, 10, 23, 12) << 1 << "Montag, 28.10.: f | Sonntag, 3.11.: g";
    // 20 weeks are 140 calendar days, which lead from 3 June to Monday 21 October.
    QTest::newRow("forward from June") << local(2024, 6, 3) << 20 << "Sonntag, 27.10.: e";
    QTest::newRow("back from November")
        << local(2024, 11, 4) << -1 << "Montag, 28.10.: f | Sonntag, 3.11.: g";
}

void TestMealPlanWeek::entriesOnTheirDays() {
    QFETCH(QDateTime, opened);
    QFETCH(int, weeksLater);
    QFETCH(QString, expected);

    const QList<MealPlanEntry> all{
        entry("a", "r", "2024-06-02"), entry("b", "r", "2024-06-03"), entry("c", "r", "2024-06-09"),
        entry("d", "r", "2024-06-10"), entry("e", "r", "2024-10-27"), entry("f", "r", "2024-10-28"),
        entry("g", "r", "2024-11-03"), entry("h", "r", "2024-06-03"),
    };
    // Goes to the Monday first and then moves by whole weeks, so the result is a Monday whatever
    // day the plan was opened on.
    const QDateTime weekStart = addCalendarDays(startOfWeek(opened), 7 * weeksLater);
    // The recipe map can stay empty here, because plannedDays reads only the ids of the meals.
    const QList<MealPlanEntry> inWeek = weekEntries(all, weekStart);
    QCOMPARE(plannedDays(weekDays(inWeek, weekStart, {})), expected);
}

// Seven local midnights, Monday to Sunday, whatever the week.
void TestMealPlanWeek::daysAreCalendarDays() {
    // All three starts are Mondays: the week with the 25-hour Sunday, the one after it, and the
    // week with the 23-hour Sunday.
    for (const QDateTime& start : {local(2024, 10, 21), local(2024, 10, 28), local(2024, 3, 25)}) {
        const auto days = weekDays({}, start, {});
        // The part of the label before the comma is the weekday name.
        QCOMPARE(dayLabel(days[0].date).section(u',', 0, 0), QString("Montag"));
        QCOMPARE(dayLabel(days[6].date).section(u',', 0, 0), QString("Sonntag"));
        for (std::size_t i = 0; i < days.size(); ++i) {
            QCOMPARE(days[i].date.time(), QTime(0, 0));
            // Compares plain dates, so the count is not affected by days of 23 or 25 hours.
            QCOMPARE(start.date().daysTo(days[i].date.date()), qint64(i));
        }
        // The week's end is the midnight that begins Sunday, not the moment the week is over.
        QCOMPARE(weekEnd(start), days[6].date);
    }
}

void TestMealPlanWeek::unknownRecipe() {
    const RecipeMap recipes = recipeMap({recipe("r1", "Kürbissuppe")});
    const QDateTime monday = local(2024, 6, 3);
    const auto days = weekDays({entry("a", "r1", "2024-06-04"), entry("b", "gone", "2024-06-04")},
                               monday, recipes);
    // 4 June 2024 is a Tuesday, index 1 counted from Monday. The reference points into days, which
    // has to stay alive while it is used.
    const QList<PlannedMeal>& tuesday = days[1].meals;
    QCOMPARE(tuesday.size(), 2);
    QCOMPARE(tuesday[0].title(), QString("Kürbissuppe"));
    QVERIFY(tuesday[0].recipe.has_value());
    // An entry whose recipe is not in the map is kept and shown with a substitute title, so the
    // plan does not lose a meal.
    QCOMPARE(tuesday[1].title(), QString("Unbekanntes Rezept"));
    QVERIFY(!tuesday[1].recipe.has_value());
}

void TestMealPlanWeek::shoppingRowsOfTheWeek() {
    const RecipeMap recipes = recipeMap({
        recipe("soup", "Kürbissuppe", {Ingredient("Kürbis", "1"), Ingredient("Sahne", "200 ml")}),
        recipe("empty", "Wasser"),
        recipe("bread", "Brot", {Ingredient("Mehl", "")}),
    });
    // Soup on Monday and Wednesday: its ingredients twice, as stored, in entry order.
    const QList<MealPlanEntry> week{
        entry("1", "soup", "2024-06-03"), entry("2", "empty", "2024-06-04"),
        entry("3", "gone", "2024-06-04"), entry("4", "bread", "2024-06-05"),
        entry("5", "soup", "2024-06-05"),
    };
    QStringList rows;
    // Entries 2 and 3 add nothing, one for lack of ingredients and one for lack of a recipe. Equal
    // ingredients are not merged, so the soup appears twice. A row without a source would show as
    // a dash.
    for (const SourcedIngredient& row : weekShoppingRows(week, recipes))
        rows << row.ingredient.name() + "|" + row.ingredient.amount() + "|" +
                    row.sourceRecipeId.value_or("-");
    QCOMPARE(rows, (QStringList{"Kürbis|1|soup", "Sahne|200 ml|soup", "Mehl||bread",
                                "Kürbis|1|soup", "Sahne|200 ml|soup"}));
    QVERIFY(weekShoppingRows({entry("2", "empty", "2024-06-04")}, recipes).isEmpty());
}

QTEST_GUILESS_MAIN(TestMealPlanWeek)
#include "tst_meal_plan_week.moc"
