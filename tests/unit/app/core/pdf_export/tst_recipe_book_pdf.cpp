/*
 * Checks the recipe book at two levels. Sorting is tested directly on lists of titles; layout,
 * page breaks and outline are tested by building a PDF in memory and reading it back with
 * pdftotext and qpdf through the helpers in pdf_tools.h. The page tests pass recipes out of order,
 * so they also show that the document itself is sorted.
 */
#include "core/pdf_export/recipe_book_pdf.h"
#include "pdf_tools.h"
#include "recipe_fixtures.h"

#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

class TestRecipeBookPdf : public QObject {
    Q_OBJECT

private slots:
    void sortOrder_data();
    void sortOrder();
    void leavesTheListAsItIs();
    void recipeLines();
    void optionalLinesLeftOut();
    void everyRecipeStartsAFreshPage();
    void outlineListsEveryRecipe();
    void progressCountsRecipes();
};

void TestRecipeBookPdf::sortOrder_data() {
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("expected");

    // Raw codes would put "Brot" (B is 66) before "apple pie" (a is 97); ignoring case swaps them.
    // The umlaut's code lies beyond z, so "Äpfel" comes last, not next to "apple pie" as a
    // dictionary would have it.
    QTest::newRow("umlaut after z, case ignored")
        << QStringList{"Äpfel im Schlafrock", "Brot", "apple pie"}
        << QStringList{"apple pie", "Brot", "Äpfel im Schlafrock"};
    QTest::newRow("upper and lower case mixed")
        << QStringList{"zucchini", "Ananas", "Bohnen", "aal"}
        << QStringList{"aal", "Ananas", "Bohnen", "zucchini"};
    QTest::newRow("prefix first") << QStringList{"Brotsalat", "Brot"}
                                  << QStringList{"Brot", "Brotsalat"};
    // By code, space (32) comes before "1" (49), and digits come before letters. The leading space
    // counts and is not trimmed.
    QTest::newRow("digits and spaces by code")
        << QStringList{"Zwiebel", "10 Minuten Pasta", " Suppe"}
        << QStringList{" Suppe", "10 Minuten Pasta", "Zwiebel"};
    // Code points, not UTF-16 units: U+FF41 comes before U+1F34E although its unit is larger.
    QTest::newRow("beyond the basic plane by code point")
        << QStringList{QString::fromUcs4(U"\U0001F34E Apfel"), QString::fromUcs4(U"\uFF41 breit")}
        << QStringList{QString::fromUcs4(U"\uFF41 breit"), QString::fromUcs4(U"\U0001F34E Apfel")};
}

void TestRecipeBookPdf::sortOrder() {
    QFETCH(QStringList, titles);
    QFETCH(QStringList, expected);

    QList<Recipe> recipes;
    for (const QString& title : titles)
        recipes.append(bookRecipe(title));
    // Qualified because the fetched local list titles hides the function of that name.
    QCOMPARE(testing::titles(sortedForRecipeBook(recipes)), expected);
    // Asks the comparison itself about each neighbouring pair, so it must be strict and agree with
    // the sorted result.
    for (qsizetype i = 1; i < expected.size(); ++i)
        QVERIFY(comesBeforeInRecipeBook(expected[i - 1], expected[i]));
}

void TestRecipeBookPdf::leavesTheListAsItIs() {
    const QList<Recipe> recipes{bookRecipe("Brot"), bookRecipe("apple pie")};
    const QByteArray document = buildRecipesPdf(recipes);
    QVERIFY(document.startsWith("%PDF-"));
    // Sorting in place would have turned the list round to "apple pie", "Brot".
    QCOMPARE(titles(recipes), (QStringList{"Brot", "apple pie"}));
}

void TestRecipeBookPdf::recipeLines() {
    const QList<Recipe> recipes{bookRecipe(
        "Linsensuppe", {.ingredients = {Ingredient("Linsen", "250 g"), Ingredient("Salz", ""),
                                        Ingredient(" Wasser", "1 l ")},
                        .steps = {"Linsen waschen.", "Alles 30 Minuten kochen."},
                        .categories = {"Hauptgericht", "Fitness"},
                        .servings = 4,
                        .caloriesKcal = 520,
                        .proteinG = 18,
                        .fatG = 9,
                        .prepTimeMinutes = 45})};
    const QStringList pages = pageTexts(buildRecipesPdf(recipes));
    // Also guards first() below: if the tool is missing or fails, pageTexts() gives an empty list
    // and the test stops here.
    QCOMPARE(pages.size(), 1);
    QStringList lines = pages.first().split(u'\n', Qt::SkipEmptyParts);
    // Collapses the spacing pdftotext inserts to mimic the layout, so only the words and their
    // order are compared.
    for (QString& line : lines)
        line = line.simplified();
    QCOMPARE(lines,
             (QStringList{"Linsensuppe", "Hauptgericht, Fitness",
                          "4 Portionen · 45 Min. Arbeitszeit", "520 kcal · 18 g Eiweiß · 9 g Fett",
                          "Zutaten", "• 250 g Linsen", "• Salz", "• 1 l Wasser", "Zubereitung",
                          "1. Linsen waschen.", "2. Alles 30 Minuten kochen."}));
}

void TestRecipeBookPdf::optionalLinesLeftOut() {
    // One serving, no time, no categories, no nutrition, no ingredients, no steps: both
    // headings stay.
    const QStringList pages = pageTexts(buildRecipesPdf({bookRecipe("Wasser", {.servings = 1})}));
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.first().split(u'\n', Qt::SkipEmptyParts),
             (QStringList{"Wasser", "1 Portion", "Zutaten", "Zubereitung"}));
}

void TestRecipeBookPdf::everyRecipeStartsAFreshPage() {
    // The long one flows over more than one page; the short ones end high on theirs.
    QStringList steps;
    for (int i = 0; i < 80; ++i)
        steps.append(QStringLiteral("Schritt mit einem Text, der sich über die Zeile hinaus "
                                    "erstreckt, damit er umbricht und Platz braucht."));
    const QList<Recipe> recipes{bookRecipe("Cremesuppe"), bookRecipe("Auflauf", {.steps = steps}),
                                bookRecipe("Brot")};
    const QStringList pages = pageTexts(buildRecipesPdf(recipes));
    // Two pages or more for "Auflauf" and one for each short recipe. This also keeps the indexes
    // counted from the end within range.
    QVERIFY2(pages.size() >= 4, qPrintable(QString::number(pages.size())));
    QVERIFY(pages[0].startsWith(QLatin1String("Auflauf\n")));
    QVERIFY(pages[pages.size() - 2].startsWith(QLatin1String("Brot\n")));
    QVERIFY(pages.last().startsWith(QLatin1String("Cremesuppe\n")));
    // The third page from the end is the last of "Auflauf": with four pages in all, it is index 1,
    // just before "Brot" at 2 and "Cremesuppe" at 3.
    QVERIFY(pages[pages.size() - 3].contains(QLatin1String("80. Schritt")));
}

void TestRecipeBookPdf::outlineListsEveryRecipe() {
    QStringList steps(60, QStringLiteral("Rühren und warten, bis alles gut ist."));
    const QList<Recipe> recipes{bookRecipe("Käse-Spätzle"), bookRecipe("Auflauf", {.steps = steps}),
                                bookRecipe("Ölkuchen")};
    const QByteArray document = buildRecipesPdf(recipes);
    // The two short recipes take one page each, so the rest belongs to "Auflauf". With four pages
    // in all that is 2, and the entries are expected on pages 1, 3 and 4.
    const int auflaufPages = static_cast<int>(pageTexts(document).size()) - 2;
    QVERIFY(auflaufPages >= 2);
    const QList<std::pair<QString, int>> expected{
        {"Auflauf", 1}, {"Käse-Spätzle", 1 + auflaufPages}, {"Ölkuchen", 2 + auflaufPages}};
    QCOMPARE(outline(document), expected);
}

void TestRecipeBookPdf::progressCountsRecipes() {
    QList<std::pair<int, int>> reports;
    buildRecipesPdf({bookRecipe("A"), bookRecipe("B"), bookRecipe("C")},
                    [&reports](int done, int total) {
                        reports.append({done, total});
                    });
    // Reports come after each recipe, starting at 1 with no opening zero, and the last one has
    // done equal to total.
    QCOMPARE(reports, (QList<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
}

// A core application is enough here: the PDF is built without a GUI application.
QTEST_GUILESS_MAIN(TestRecipeBookPdf)
#include "tst_recipe_book_pdf.moc"
