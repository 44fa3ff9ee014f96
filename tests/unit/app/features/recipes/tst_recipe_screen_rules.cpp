// The rules behind the recipe screens that need no backend: filtering and the random pick over
// a fixture collection, the list's texts, the detail's scaling, the form's number and photo
// names, the update banner's address check.
#include "core/update_check.h"
#include "features/recipes/recipe_detail_lines.h"
#include "features/recipes/recipe_filters.h"
#include "features/recipes/recipe_form_screen.h"

#include <QtTest>

using namespace zestrel;

namespace {

// Leaves servings, times and nutrition unset; tests that need them build their Recipe directly.
Recipe recipe(const QString& id, const QString& title, QStringList categories = {},
              QList<Ingredient> ingredients = {}, QStringList steps = {}) {
    return Recipe({.id = id,
                   .familyId = QStringLiteral("f"),
                   .title = title,
                   .ingredients = std::move(ingredients),
                   .steps = std::move(steps),
                   .categories = std::move(categories)});
}

// Newest first, as the cache lists them.
QList<Recipe> collection() {
    // The entries are chosen to collide: "Äpfel" is an ingredient of r1 and part of the title of
    // r4, both are desserts, and r5 has no title, category or ingredient at all. Changing one of
    // them affects the expected ids in several tables below.
    return {
        recipe("r1", "Apfelkuchen", {"Dessert"},
               {Ingredient("Weizenmehl", "500 g"), Ingredient("Äpfel", "4")}),
        recipe("r2", "Hähnchen mit Reis", {"Hauptgericht", "Fitness"},
               {Ingredient("Hähnchenbrust", "400 g"), Ingredient("Reis", "200 g")}),
        recipe("r3", "Erdbeer-Smoothie", {"Getränk", "Frühstück"},
               {Ingredient("Erdbeeren", "250 g")}),
        recipe("r4", "ÄPFEL IM SCHLAFROCK", {"Dessert"}, {Ingredient("Blätterteig", "1 Rolle")}),
        recipe("r5", "", {}, {}),
    };
}

// Keeps the order of the list, so comparing ids also checks the sorting.
QStringList ids(const QList<Recipe>& recipes) {
    QStringList out;
    for (const Recipe& r : recipes)
        out << r.id();
    return out;
}

} // namespace

// The slots are independent of each other: each builds its own data from collection() or from its
// table row, and no field is shared.
class TestRecipeScreenRules : public QObject {
    Q_OBJECT

private slots:
    void filtering_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("category"); // empty: all
        QTest::addColumn<bool>("onlyFavorites");
        QTest::addColumn<QStringList>("favorites");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"r1", "r2", "r3", "r4", "r5"};
        QTest::newRow("nothing set keeps all in order") << ""
                                                        << "" << false << QStringList{} << all;
        QTest::newRow("only spaces keeps all") << "   "
                                               << "" << false << QStringList{} << all;
        // r4 is missing because its title starts with Ä, which differs from A even when case is
        // ignored.
        QTest::newRow("title, any case") << "APFEL"
                                         << "" << false << QStringList{} << QStringList{"r1"};
        // r1 is found through its ingredient and r4 through its upper-case title, so lower-casing
        // has to work beyond ASCII.
        QTest::newRow("umlaut lower-cased, not folded")
            << "äpfel"
            << "" << false << QStringList{} << QStringList{"r1", "r4"};
        // r4 contains "äpfel im", so it would turn up here if umlauts were reduced to their base
        // letters.
        QTest::newRow("plain a does not match ä") << "apfel im"
                                                  << "" << false << QStringList{} << QStringList{};
        // The spaces around the search text are trimmed before matching; "mehl" is then found at
        // the end of "Weizenmehl".
        QTest::newRow("ingredient name inside a word")
            << " MEHL "
            << "" << false << QStringList{} << QStringList{"r1"};
        // r1's title ends in "kuchen" and its first ingredient begins with "Weizen". Joining the
        // searched texts without a separator would produce a false hit.
        QTest::newRow("not across a title and an ingredient")
            << "kuchenweizen"
            << "" << false << QStringList{} << QStringList{};
        // The same trap between recipes: "Äpfel" is the last ingredient of r1 and "Hähnchen"
        // begins the title of r2.
        QTest::newRow("not across two recipes") << "äpfelhähnchen"
                                                << "" << false << QStringList{} << QStringList{};
        // r1 does have an ingredient with this amount, so the empty result really comes from
        // leaving amounts out.
        QTest::newRow("amounts are not searched") << "500 g"
                                                  << "" << false << QStringList{} << QStringList{};
        QTest::newRow("category exact")
            << ""
            << "Dessert" << false << QStringList{} << QStringList{"r1", "r4"};
        QTest::newRow("category and search")
            << "schlafrock"
            << "Dessert" << false << QStringList{} << QStringList{"r4"};
        QTest::newRow("category case matters")
            << ""
            << "dessert" << false << QStringList{} << QStringList{};
        // An id that belongs to no recipe in the list is ignored, and the result follows the
        // collection's order.
        QTest::newRow("favourites")
            << ""
            << "" << true << QStringList{"r3", "r5", "gone"} << QStringList{"r3", "r5"};
        // An empty set with the switch on gives an empty list; it must not be taken for "no
        // filter".
        QTest::newRow("favourites unknown count as none")
            << ""
            << "" << true << QStringList{} << QStringList{};
        QTest::newRow("favourites ignored while off")
            << ""
            << "Getränk" << false << QStringList{"r1"} << QStringList{"r3"};
    }
    void filtering() {
        QFETCH(QString, search);
        QFETCH(QString, category);
        QFETCH(bool, onlyFavorites);
        QFETCH(QStringList, favorites);
        QFETCH(QStringList, expected);
        const RecipeSearchIndex index(collection());
        // An empty category column becomes nullopt, so the filter is absent instead of asking for
        // a category with an empty name.
        const RecipeFilter filter{.search = search,
                                  .category =
                                      category.isEmpty() ? std::nullopt : std::optional(category),
                                  .onlyFavorites = onlyFavorites};
        QCOMPARE(
            ids(filterRecipes(index, filter, QSet<QString>(favorites.begin(), favorites.end()))),
            expected);
    }

    void emptyTexts() {
        const QString none = QStringLiteral("Keine Rezepte gefunden.");
        // A filter with nothing set means the collection itself is empty, which gets the hint on
        // adding a recipe. As soon as one field is set, the neutral text is used.
        QCOMPARE(emptyListText({}), QStringLiteral("Noch keine Rezepte. Tippe auf + um eins "
                                                   "hinzuzufügen."));
        // The raw text counts: a search of spaces that finds nothing is a search.
        QCOMPARE(emptyListText({.search = QStringLiteral("  ")}), none);
        QCOMPARE(emptyListText({.category = QStringLiteral("Snack")}), none);
        QCOMPARE(emptyListText({.onlyFavorites = true}), none);
    }

    void subtitleAndAvatar() {
        const QList<Recipe> recipes = collection();
        // Categories come first, then the counts, which are shown even when they are 0.
        QCOMPARE(recipeSubtitle(recipes[1]),
                 QStringLiteral("Hauptgericht, Fitness · 2 Zutaten · 0 Schritte"));
        QCOMPARE(recipeSubtitle(recipe("x", "X", {}, {Ingredient("a", "")}, {"s1", "s2", "s3"})),
                 QStringLiteral("1 Zutaten · 3 Schritte"));
        // The letter is upper-cased beyond ASCII too.
        QCOMPARE(avatarLetter(QStringLiteral("äpfel")), QStringLiteral("Ä"));
        QCOMPARE(avatarLetter(QString()), QStringLiteral("?"));
        // The pizza sign takes two UTF-16 units, so taking only the first QChar would cut it in
        // half.
        QCOMPARE(avatarLetter(QStringLiteral("🍕 Pizza")), QStringLiteral("🍕"));
    }

    void randomPick_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("candidates"); // in order; the pick takes each index
        QTest::newRow("all") << allCategoriesChoice << QStringList{"r1", "r2", "r3", "r4", "r5"};
        QTest::newRow("one category") << "Dessert" << QStringList{"r1", "r4"};
        QTest::newRow("category nobody has") << "Snack" << QStringList{};
        QTest::newRow("exact names only") << "dessert" << QStringList{};
    }
    // Replaces the random source by a function that returns a chosen index. Going through all
    // indexes makes the pick predictable and shows exactly which candidates exist and in what
    // order.
    void randomPick() {
        QFETCH(QString, choice);
        QFETCH(QStringList, candidates);
        QStringList picked;
        qsizetype offered = -1;
        // Runs at least once: with no candidates the loop would otherwise be skipped and an empty
        // result would prove nothing.
        for (qsizetype i = 0; i < std::max<qsizetype>(candidates.size(), 1); ++i) {
            const auto result = pickRandomRecipe(collection(), choice, [&](qsizetype n) {
                // Records the upper bound handed to the source, so that a pick from too large or
                // too small a range is noticed.
                offered = n;
                return i;
            });
            if (result)
                picked << result->id();
        }
        QCOMPARE(picked, candidates);
        // Without candidates there is nothing to choose from, so the test doesn't require the
        // source to have been asked.
        if (!candidates.isEmpty())
            QCOMPARE(offered, candidates.size());
        // The real source stays within the candidates.
        for (int round = 0; round < 50 && !candidates.isEmpty(); ++round)
            QVERIFY(candidates.contains(pickRandomRecipe(collection(), choice)->id()));
    }

    void factorAndNutrition_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("effective");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QStringList>("lines");
        // A stored 0 can't be divided by, so the factor falls back to 1 and the nutrition values
        // stay as stored, although the heading shows 2 portions.
        QTest::newRow("servings 0 scale by 1")
            << qint64(0) << qint64(2) << 1.0 << "Nährwerte (2 Portionen)"
            << QStringList{"500 kcal", "30 g Eiweiß", "45 g Kohlenhydrate", "7 g Fett"};
        // The factor is 1/4: 7.5 g protein rounds up to 8, 11.25 g carbohydrates down to 11 and
        // 1.75 g fat up to 2. The heading switches to the singular.
        QTest::newRow("one portion")
            << qint64(4) << qint64(1) << 0.25 << "Nährwerte (1 Portion)"
            << QStringList{"125 kcal", "8 g Eiweiß", "11 g Kohlenhydrate", "2 g Fett"};
        // With 6/4 = 1.5 both 67.5 and 10.5 land on a half and round up, to 68 and 11.
        QTest::newRow("4 to 6") << qint64(4) << qint64(6) << 1.5 << "Nährwerte (6 Portionen)"
                                << QStringList{"750 kcal", "45 g Eiweiß", "68 g Kohlenhydrate",
                                               "11 g Fett"};
        QTest::newRow("4 to 3") << qint64(4) << qint64(3) << 0.75 << "Nährwerte (3 Portionen)"
                                << QStringList{"375 kcal", "23 g Eiweiß", "34 g Kohlenhydrate",
                                               "5 g Fett"};
    }
    void factorAndNutrition() {
        QFETCH(qint64, stored);
        QFETCH(qint64, effective);
        QFETCH(double, factor);
        QFETCH(QString, heading);
        QFETCH(QStringList, lines);
        // All factors in the table are exact binary fractions, so no rounding noise enters the
        // halves checked below.
        QCOMPARE(servingsFactor(stored, effective), factor);
        QCOMPARE(nutritionHeading(effective), heading);
        const Recipe r({.title = "N",
                        .servings = stored,
                        .caloriesKcal = 500,
                        .proteinG = 30,
                        .carbsG = 45,
                        .fatG = 7});
        // Uses the factor from the table, so a wrong servingsFactor() doesn't also change what
        // this line tests.
        QCOMPARE(nutritionLines(r, factor), lines);
    }

    void nutritionSkipsMissingValues() {
        // Missing values produce no line at all, neither "0 g" nor a gap.
        QCOMPARE(nutritionLines(Recipe({.title = "N", .fatG = 3}), 2.0), QStringList{"6 g Fett"});
        QVERIFY(nutritionLines(Recipe({.title = "N"}), 2.0).isEmpty());
        // Halves round away from zero.
        QCOMPARE(scaleNutrient(5, 0.5), qint64(3));
        // -2.5 becomes -3; adding a half and cutting down would give -2.
        QCOMPARE(scaleNutrient(-5, 0.5), qint64(-3));
    }

    void ingredientLines_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("line");
        QTest::newRow("scaled") << "Mehl"
                                << "200 g" << 1.5 << "• 300 g Mehl";
        // The line is bullet, space, amount, space, name. With an empty amount both spaces remain
        // side by side.
        QTest::newRow("empty amount keeps two spaces") << "Salz"
                                                       << "" << 2.0 << "•  Salz";
        // Here the space before the missing name is at the end of the line and gets trimmed.
        QTest::newRow("empty name trimmed") << ""
                                            << "1 Prise" << 1.0 << "• 1 Prise";
        QTest::newRow("unscalable amount") << "Pfeffer"
                                           << "etwas" << 3.0 << "• etwas Pfeffer";
    }
    void ingredientLines() {
        QFETCH(QString, name);
        QFETCH(QString, amount);
        QFETCH(double, factor);
        QFETCH(QString, line);
        QCOMPARE(ingredientLine(Ingredient(name, amount), factor), line);
    }

    void numberFields_data() {
        QTest::addColumn<QString>("text");
        // A QVariant can hold "no number" as well as a qint64, so an entered 0 stays distinct from
        // an unusable text.
        QTest::addColumn<QVariant>("value"); // invalid: none
        QTest::newRow("plain") << "450" << QVariant(qint64(450));
        QTest::newRow("trimmed, signed") << "  -12 " << QVariant(qint64(-12));
        QTest::newRow("plus sign") << "+7" << QVariant(qint64(7));
        // Fractions are refused as a whole; the parser doesn't fall back to the 12 in front.
        QTest::newRow("comma fraction") << "12,5" << QVariant();
        QTest::newRow("dot fraction") << "12.5" << QVariant();
        QTest::newRow("empty") << "" << QVariant();
        QTest::newRow("letters") << "ca. 30" << QVariant();
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << QVariant();
    }
    void numberFields() {
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        const auto parsed = RecipeFormScreen::wholeNumber(text);
        // Presence is compared first, because toLongLong() on an invalid QVariant gives 0 and
        // would hide the difference.
        QCOMPARE(parsed.has_value(), value.isValid());
        if (parsed)
            QCOMPARE(*parsed, value.toLongLong());
    }

    void photoNames() {
        // The base name is always replaced by "photo" while the extension keeps its case.
        QCOMPARE(RecipeFormScreen::uploadName(QStringLiteral("Foto.PNG")),
                 QStringLiteral("photo.PNG"));
        // Only the part after the last dot counts as the extension.
        QCOMPARE(RecipeFormScreen::uploadName(QStringLiteral("urlaub.2024.jpeg")),
                 QStringLiteral("photo.jpeg"));
        // A name without a dot is used whole as the extension; only a missing name leads to "jpg".
        QCOMPARE(RecipeFormScreen::uploadName(QStringLiteral("bild")),
                 QStringLiteral("photo.bild"));
        QCOMPARE(RecipeFormScreen::uploadName(std::nullopt), QStringLiteral("photo.jpg"));
    }

    // Accepted are http and https, in any case, and a host has to be present. A file address, a
    // script address, a network share path and an empty text are all turned down.
    void downloadAddresses() {
        QVERIFY(isDownloadAddress(QStringLiteral("https://example.org/zestrel.msi")));
        QVERIFY(isDownloadAddress(QStringLiteral("HTTP://example.org/")));
        QVERIFY(!isDownloadAddress(QStringLiteral("file:///C:/Windows/system32/calc.exe")));
        QVERIFY(!isDownloadAddress(QStringLiteral("javascript:alert(1)")));
        QVERIFY(!isDownloadAddress(QStringLiteral("\\\\server\\share\\setup.exe")));
        QVERIFY(!isDownloadAddress(QStringLiteral("https:///no-host")));
        QVERIFY(!isDownloadAddress(QString()));
    }
};

// The form's functions are called without an instance, so a QCoreApplication is enough here.
QTEST_GUILESS_MAIN(TestRecipeScreenRules)
#include "tst_recipe_screen_rules.moc"
