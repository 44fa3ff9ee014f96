/*
 * Checks the warning for recipes that may already exist, from the cleaning of a title to the
 * search through a list. Titles are lowercased and stripped of special characters, then compared
 * by the share of words they have in common. The first table fixes the cleaned text to the exact
 * blank, and the second shows which share of words is enough and which recipe is returned.
 */
#include "features/recipes/duplicate_check.h"

#include <QtTest>

using namespace zestrel;

namespace {

// Each id is the list size before appending, so it equals the title's index and lets the test turn
// a found recipe back into a position.
QList<Recipe> recipesTitled(const QStringList& titles) {
    QList<Recipe> recipes;
    for (const QString& title : titles) {
        recipes.append(Recipe({
            .id = QString::number(recipes.size()),
            .familyId = "f1",
            .title = title,
        }));
    }
    return recipes;
}

} // namespace

class TestDuplicateCheck : public QObject {
    Q_OBJECT

private slots:
    void normalizeTitle_data();
    void normalizeTitle();
    void findSimilarRecipe_data();
    void findSimilarRecipe();
};

void TestDuplicateCheck::normalizeTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("normalized");

    // The blank before the exclamation mark is inside the text when trimming happens and is left
    // at the end afterwards.
    QTest::newRow("trim before removal leaves a space") << "Pizza !"
                                                        << "pizza ";
    QTest::newRow("leading removal leaves a space") << "! Pizza"
                                                    << " pizza";
    QTest::newRow("whitespace runs") << "  Spaghetti \t  Bolognese  "
                                     << "spaghetti bolognese";
    // Removing the ampersand leaves two blanks side by side; the single blank expected here shows
    // that runs are joined after the removal.
    QTest::newRow("umlauts and ß kept") << "GRÜNKOHL & Süße Äpfel"
                                        << "grünkohl süße äpfel";
    QTest::newRow("capital sharp s") << "STRAẞENFEST"
                                     << "straßenfest";
    // Of the letters beyond a to z, umlauts and ß are kept, but è, û and é disappear without a
    // plain letter in their place.
    QTest::newRow("accented letters removed") << "Crème brûlée"
                                              << "crme brle";
    QTest::newRow("hyphen removed, not spaced") << "Käse-Spätzle"
                                                << "käsespätzle";
    // The point is dropped without a blank, so 2.0 becomes 20.
    QTest::newRow("digits and underscore kept") << "Tom_Yum 2.0"
                                                << "tom_yum 20";
    QTest::newRow("no-break space is whitespace") << "Apfel\u00A0Kuchen"
                                                  << "apfel kuchen";
    QTest::newRow("emoji removed") << "🍕 Pizza"
                                   << " pizza";
    QTest::newRow("only removed characters") << "?!…"
                                             << "";
}

void TestDuplicateCheck::normalizeTitle() {
    QFETCH(QString, title);
    QFETCH(QString, normalized);

    QCOMPARE(zestrel::normalizeTitle(title), normalized);
}

void TestDuplicateCheck::findSimilarRecipe_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<int>("found"); // index into existing, -1 for none

    QTest::newRow("identical after normalising")
        << "Spaghetti Bolognese" << QStringList{"spaghetti bolognese!"} << 0;
    // The share is common words over all distinct words of both titles: 2 of 3 here.
    QTest::newRow("2 of 3 words") << "Spaghetti Bolognese"
                                  << QStringList{"Spaghetti Bolognese vegetarisch"} << 0;
    QTest::newRow("3 of 4 words") << "Schneller Apfelkuchen mit Streuseln"
                                  << QStringList{"Apfelkuchen mit Streuseln"} << 0;
    QTest::newRow("1 of 2 words") << "Omas Apfelkuchen" << QStringList{"Apfelkuchen"} << -1;
    QTest::newRow("1 of 3 words") << "Spaghetti Carbonara" << QStringList{"Spaghetti Bolognese"}
                                  << -1;
    // The titles share 3 words and have 5 distinct ones, so a share of 0.6 still counts.
    QTest::newRow("3 of 5 is enough")
        << "Kartoffel Lauch Suppe cremig" << QStringList{"Kartoffel Lauch Suppe klar"} << 0;
    // Here it is 2 of 4. Together with the row above, this places the limit above 0.5 and at no
    // more than 0.6.
    QTest::newRow("2 of 4 is not")
        << "Linsen Suppe scharf" << QStringList{"Linsen Suppe mild"} << -1;
    // Words are compared as sets, so both titles reduce to one word and the share is 1 of 1.
    QTest::newRow("repeated words count once") << "Suppe Suppe Suppe" << QStringList{"Suppe"} << 0;
    // The cleaned title ends in a blank, which must not count as an extra, empty word.
    QTest::newRow("trailing space from removal") << "Pizza !" << QStringList{"Pizza"} << 0;
    // Index 1 shares 3 of 5 words and is returned although index 2 is identical, so the order of
    // the list decides.
    QTest::newRow("first qualifying wins, not the closest")
        << "Apfelkuchen mit Streuseln"
        << QStringList{"Gulasch", "Apfelkuchen mit Sahne und Streuseln",
                       "Apfelkuchen mit Streuseln"}
        << 1;
    QTest::newRow("existing without words skipped") << "Pizza" << QStringList{"?!", "Pizza"} << 1;
    // Both titles clean to an empty text, but equal empty texts must not count as a match.
    QTest::newRow("new title without words") << "!!!" << QStringList{"!!!", "?"} << -1;
    QTest::newRow("empty list") << "Pizza" << QStringList{} << -1;
    QTest::newRow("case and umlauts") << "KÄSESPÄTZLE" << QStringList{"Käsespätzle"} << 0;
}

void TestDuplicateCheck::findSimilarRecipe() {
    QFETCH(QString, title);
    QFETCH(QStringList, existing);
    QFETCH(int, found);

    const std::optional<Recipe> similar =
        zestrel::findSimilarRecipe(title, recipesTitled(existing));
    // Turns the id back into the index, with -1 when no recipe was similar.
    QCOMPARE(similar ? similar->id().toInt() : -1, found);
}

QTEST_GUILESS_MAIN(TestDuplicateCheck)
#include "tst_duplicate_check.moc"
