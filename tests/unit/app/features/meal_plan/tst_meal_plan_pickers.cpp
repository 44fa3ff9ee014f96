/*
 * Checks the choices a user makes around the meal plan: finding a recipe, picking a day and taking
 * over ingredients for shopping. The search is tested both as a plain function and through the
 * sheet that uses it, with the same rows for both. The ingredient rows check that amounts follow
 * the chosen number of servings.
 */
#include "data/models/recipe.h"
#include "features/meal_plan/meal_plan_dates.h"
#include "features/meal_plan/meal_plan_day_picker.h"
#include "features/meal_plan/recipe_picker_sheet.h"
#include "features/shopping_list/add_recipe_to_list_action.h"

#include <QtTest>

using namespace zestrel;

namespace {

// The default of 4 servings is the base for the row names below, where 6 of 4 means a factor of
// 1.5.
Recipe recipe(const QString& id, const QString& title, QList<Ingredient> ingredients = {},
              qint64 servings = 4) {
    return Recipe({.id = id,
                   .familyId = "f",
                   .title = title,
                   .ingredients = std::move(ingredients),
                   .servings = servings});
}

QStringList ids(const QList<Recipe>& recipes) {
    QStringList out;
    for (const Recipe& r : recipes)
        out << r.id();
    return out;
}

} // namespace

// The two sheets of the meal plan and the detail screen's shopping list rows (TZ=Europe/Berlin).
class TestMealPlanPickers : public QObject {
    Q_OBJECT

private slots:
    void recipeSearch_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("empty: all, in list order") << "" << QStringList{"a", "b", "c"};
        // The text may stand anywhere in the title, so it is also found inside Kürbissuppe.
        QTest::newRow("case ignored") << "SUPPE" << QStringList{"a", "c"};
        QTest::newRow("umlaut in lower case") << "kÜrbis" << QStringList{"a"};
        // The leading blank is part of the search and not trimmed, so only the title with a
        // separate word Suppe matches.
        QTest::newRow("blanks as typed") << " suppe" << QStringList{"c"};
        QTest::newRow("nothing") << "Torte" << QStringList{};
    }
    void recipeSearch() {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        const QList<Recipe> recipes{recipe("a", "Kürbissuppe"), recipe("b", "Kuchen"),
                                    recipe("c", "Klare Suppe")};
        QCOMPARE(ids(matchingRecipes(recipes, search)), found);

        // The sheet filters on every keystroke and chooses once.
        RecipePickerSheet sheet(recipes);
        sheet.setSearchText(search);
        QCOMPARE(sheet.matches()->count(), found.size());
        // For a search such as SUPPE, recipe b is not among the matches, yet it can be chosen. The
        // second call must not replace the first choice.
        sheet.choose("b");
        sheet.choose("a");
        QCOMPARE(sheet.chosen()->id(), QString("b"));
    }

    // Today and the 13 calendar days after it, local midnights, across the autumn change.
    void dayPickerOffersFourteenDays() {
        // Starts late in the evening to show that the offered days are midnights, whatever the
        // time of opening.
        const MealPlanDayPicker picker(QDateTime(QDate(2024, 10, 20), QTime(23, 30)));
        QCOMPARE(picker.days().size(), 14);
        QCOMPARE(picker.labels().first(), QString("Sonntag, 20.10."));
        // Index 7 is the 25-hour Sunday; the days after it show whether a step has slipped by an
        // hour.
        QCOMPARE(picker.labels().at(7), QString("Sonntag, 27.10."));
        QCOMPARE(picker.labels().last(), QString("Samstag, 2.11."));
        for (const QDateTime& day : picker.days())
            QCOMPARE(day.time(), QTime(0, 0));
    }

    void shoppingRowsAreScaledAsShown_data() {
        QTest::addColumn<double>("factor");
        QTest::addColumn<QStringList>("rows");
        // 200 * 1.5 = 300 and 2 * 1.5 = 3, while an empty amount stays empty.
        QTest::newRow("6 of 4 servings") << 1.5 << QStringList{"Mehl|300 g", "Salz|", "Eier|3"};
        QTest::newRow("as stored") << 1.0 << QStringList{"Mehl|200 g", "Salz|", "Eier|2"};
        // A quarter of 2 eggs is 0.5, written with a decimal comma.
        QTest::newRow("one of 4") << 0.25 << QStringList{"Mehl|50 g", "Salz|", "Eier|0,5"};
    }
    void shoppingRowsAreScaledAsShown() {
        QFETCH(double, factor);
        QFETCH(QStringList, rows);
        const Recipe bread = recipe("r", "Brot", {{"Mehl", "200 g"}, {"Salz", ""}, {"Eier", "2"}});
        QStringList out;
        for (const Ingredient& i : scaledIngredients(bread, factor))
            out << i.name() + "|" + i.amount();
        QCOMPARE(out, rows);
    }
};

// Unlike the guiless variant, QTEST_MAIN sets up a GUI application when Qt Gui or Widgets is
// linked.
QTEST_MAIN(TestMealPlanPickers)
#include "tst_meal_plan_pickers.moc"
