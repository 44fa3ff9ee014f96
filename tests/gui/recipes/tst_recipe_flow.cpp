// A recipe's life through the real views, as a user clicks and types, against the suite's
// backend: written in the form, found in the list, read scaled on the detail screen, renamed
// and deleted; every step checked in the rows the backend holds as well as on screen.
#include "data/repositories/family_repository.h"
#include "data/repositories/recipe_repository.h"
#include "features/recipes/duplicate_check.h"
#include "recipe_window.h"

#include <nlohmann/json.hpp>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;
using Json = nlohmann::ordered_json;

namespace {

// Takes one recipe through four test slots that depend on each other: QtTest runs private slots in
// declaration order on a single object, so the form's slot leaves its id in id_, the scaling slot
// leaves the detail screen open for the editing slot, and the deleting slot looks for the title
// the editing slot gave. The test slots act through window_ and then compare two sources, the
// items on screen and the rows fetched afresh by rows(). The list and detail helpers answer with
// something empty while their view is incomplete, which lets the retrying macros poll them for up
// to these 20 seconds.
constexpr int wait = 20000;

} // namespace

// A failed check returns from its slot only, so the later slots still run and may then fail for
// lack of the state they expect. A failure in initTestCase skips the test slots altogether.
class TestRecipeFlow : public QObject {
    Q_OBJECT

    AppFixture fixture_;
    // Declared after fixture_ and therefore destroyed before it, the same order in which
    // cleanupTestCase stops the two.
    RecipeWindow window_;
    // Compared with created_by of the saved row, to show that the form saves in the name of the
    // signed-up user.
    QString user_;
    QString family_;
    QString id_; // the recipe written in the form

    // The family's rows as the backend holds them, by title.
    std::map<QString, Json> rows() {
        // Filtered by family, so the row counts in the slots concern this family alone.
        const Json all = awaitTask(
            fixture_.client().from("recipes").select("*").eq("family_id", family_).execute());
        std::map<QString, Json> out;
        // Keyed by title, so two rows of one title would count as one; the slots keep the titles
        // distinct.
        for (const Json& row : all)
            out[QString::fromStdString(row.at("title").get<std::string>())] = row;
        return out;
    }
    // The list's cards as its view holds them; a delegate it let go of may linger, culled,
    // among its items.
    QList<QQuickItem*> cards() {
        // Looked up anew on each call, because the list is missing while another page shows; the
        // result is then empty and a retrying comparison goes on.
        QQuickItem* list = window_.find("recipeList");
        QList<QQuickItem*> out;
        for (int i = 0; list && i < list->property("count").toInt(); ++i) {
            QQuickItem* card = nullptr;
            // A ListView creates delegates only near its visible part and returns null for the
            // other indexes, so cards() can hold fewer entries than count says.
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, card),
                                      Q_ARG(int, i));
            if (card)
                out << card;
        }
        return out;
    }
    static QString titleOf(QQuickItem* card) {
        return itemsNamed(card, "cardTitle").value(0)->property("text").toString();
    }
    QStringList cardTitles() {
        QStringList titles;
        for (QQuickItem* c : cards())
            titles << titleOf(c);
        // Sorting makes the comparison independent of the order on screen. It goes by character
        // code, with capitals before small letters: "Omas Pfannkuchen" comes before "Omas beste
        // Pfannkuchen".
        titles.sort();
        return titles;
    }
    // Null when no card has the title, so the callers use it only after a wait on cardTitles() has
    // seen that title.
    QQuickItem* card(const QString& title) {
        for (QQuickItem* c : cards())
            if (titleOf(c) == title)
                return c;
        return nullptr;
    }
    // The detail screen's ingredient lines as shown.
    QStringList ingredientLines() {
        QQuickItem* lines = window_.find("ingredientLines");
        QStringList out;
        if (!lines)
            return out;
        for (int i = 0; i < lines->property("count").toInt(); ++i) {
            QQuickItem* line = nullptr;
            QMetaObject::invokeMethod(lines, "itemAt", Q_RETURN_ARG(QQuickItem*, line),
                                      Q_ARG(int, i));
            // A line that does not exist yet becomes an empty string instead of being left out, so
            // the other lines keep their positions in the comparison.
            out << (line ? line->property("text").toString() : QString());
        }
        return out;
    }
    // The recipe's title on the detail screen, below the title bar's.
    QString detailTitle() {
        const auto titles = window_.page()->findChildren<QQuickItem*>("titleText");
        // Anything but exactly two titles means that the page is not fully built; the empty string
        // then keeps the caller's retry going.
        return titles.size() == 2 ? titles.last()->property("text").toString() : QString();
    }
    bool focused(const QString& name) {
        // The field is searched again in each round, since a newly added row may not have its
        // field yet when the wait begins.
        return QTest::qWaitFor([&] {
            QQuickItem* item = window_.find(name);
            return item && item->hasActiveFocus();
        });
    }

private slots:
    // The user, the family and a first recipe are stored before the window starts, so the app
    // opens directly on a list with one card. That recipe stays untouched to the end and is the
    // one the other titles are compared with.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(fixture_.start(), qPrintable(fixture_.error()));
        user_ = fixture_.signUpFresh(QStringLiteral("Rezeptfan"));
        family_ = awaitTask(FamilyRepository(fixture_.client()).createFamily("Küche"));
        awaitTask(RecipeRepository(fixture_.client())
                      .createRecipe(Recipe({.familyId = family_, .title = "Omas Pfannkuchen"})));
        QVERIFY(window_.start(fixture_));
        QTRY_COMPARE_WITH_TIMEOUT(window_.router().location(), QString("/"), wait);
        QVERIFY(window_.showing("Unsere Rezepte"));
        QTRY_COMPARE_WITH_TIMEOUT(cardTitles(), QStringList{"Omas Pfannkuchen"}, wait);
    }
    void cleanupTestCase() {
        // The window goes first, while the backend it talks to is still running.
        window_.stop();
        fixture_.stop();
    }

    // "+", "Manuell erstellen", every field by mouse and keyboard; Enter in the last
    // ingredient row adds the next one, and the empty row it leaves is not saved.
    void createThroughTheForm() {
        QVERIFY(window_.click("addRecipeButton"));
        QQuickItem* manual = nullptr;
        // The assignment sits inside the retried condition, because the sheet and its entries may
        // appear only some time after the click.
        QTRY_VERIFY(
            (manual = itemsNamed(window_.findInWindow("choiceSheet"), "choice_0").value(0)));
        QVERIFY(manual->property("text").toString().endsWith("Manuell erstellen"));
        QVERIFY(window_.click(manual));
        QVERIFY(window_.showing("Neues Rezept"));
        QCOMPARE(window_.router().location(), QString("/recipe/new"));
        // The starting state that later numbers build on: four servings, one ingredient row and
        // one step row.
        QCOMPARE(window_.textOf("servingsText"), QString("4"));
        QVERIFY(window_.find("amountField_0") && !window_.find("amountField_1"));
        QVERIFY(window_.find("stepField_0") && !window_.find("stepField_1"));

        QVERIFY(window_.typeInto("titleField", "Pfannkuchen"));
        QVERIFY(window_.typeInto("amountField_0", "200 g"));
        QVERIFY(window_.typeInto("nameField_0", "Mehl"));
        window_.key(Qt::Key_Return);
        // typeKeys goes to whatever has the focus, so the new row must have taken it first;
        // otherwise the amount would end up in the name field above.
        QVERIFY(focused("amountField_1"));
        window_.typeKeys("0,5 l");
        window_.key(Qt::Key_Tab);
        QVERIFY(focused("nameField_1"));
        window_.typeKeys("Milch");
        window_.key(Qt::Key_Return);
        QVERIFY(focused("amountField_2"));
        // Tab skips the amount, so this ingredient is stored with an empty one and later shows as
        // "•  Salz", with two spaces.
        window_.key(Qt::Key_Tab);
        window_.typeKeys("Salz");
        window_.key(Qt::Key_Return);
        QVERIFY(focused("amountField_3"));

        QVERIFY(window_.typeInto("stepField_0", "Alles verrühren und ausbacken"));
        QVERIFY(window_.click("addStepButton"));
        QTRY_VERIFY(window_.find("stepField_1"));
        QVERIFY(window_.typeInto("stepField_1", "Warm servieren"));
        QVERIFY(window_.click("categoryChip_Dessert"));
        // Two presses take the servings from 4 to 2, the base for the scaled amounts in the next
        // slot.
        QVERIFY(window_.click("decreaseServingsButton"));
        QVERIFY(window_.click("decreaseServingsButton"));
        QCOMPARE(window_.textOf("servingsText"), QString("2"));

        QVERIFY(window_.click("saveButton"));
        QVERIFY(window_.showing("Unsere Rezepte"));
        QCOMPARE(window_.router().location(), QString("/"));
        QCOMPARE(window_.router().depth(), 1);
        // Not similar enough to "Omas Pfannkuchen" for the warning (one word of two).
        QVERIFY(!window_.ui().dialogOpen());

        // Read once and without a retry: the row has to be stored by the time the list shows
        // again.
        const auto stored = rows();
        QCOMPARE(stored.size(), size_t(2));
        QVERIFY(stored.count("Pfannkuchen"));
        const Json& row = stored.at("Pfannkuchen");
        // ordered_json compares keys in their order too, so name has to stand before amount. Three
        // entries show that the fourth, empty row was dropped.
        QCOMPARE(row.at("ingredients"), Json::parse(R"([{"name": "Mehl", "amount": "200 g"},
                                                         {"name": "Milch", "amount": "0,5 l"},
                                                         {"name": "Salz", "amount": ""}])"));
        QCOMPARE(row.at("steps"), Json::parse(R"(["Alles verrühren und ausbacken",
                                                  "Warm servieren"])"));
        QCOMPARE(row.at("categories"), Json::parse(R"(["Dessert"])"));
        QCOMPARE(row.at("servings"), Json(2));
        QCOMPARE(row.at("created_by"), Json(user_.toStdString()));
        id_ = QString::fromStdString(row.at("id").get<std::string>());

        // The list follows the cache, which the save wrote.
        QTRY_COMPARE_WITH_TIMEOUT(cardTitles(), (QStringList{"Omas Pfannkuchen", "Pfannkuchen"}),
                                  wait);
        QCOMPARE(card("Pfannkuchen")->property("subtitle").toString(),
                 QString("Dessert · 3 Zutaten · 2 Schritte"));
    }

    // Amounts follow the servings stepper; the stored recipe does not.
    void openAndScale() {
        // Without an id from the form's slot the addresses below would mean nothing.
        QVERIFY(!id_.isEmpty());
        QVERIFY(window_.click(card("Pfannkuchen")));
        QVERIFY(window_.showing("Rezept"));
        QCOMPARE(window_.router().location(), "/recipe/" + id_);
        QTRY_COMPARE_WITH_TIMEOUT(detailTitle(), QString("Pfannkuchen"), wait);
        QCOMPARE(window_.textOf("servingsText"), QString("2"));
        QCOMPARE(ingredientLines(), (QStringList{"• 200 g Mehl", "• 0,5 l Milch", "•  Salz"}));

        struct Press {
            const char* button;
            const char* servings;
            QStringList lines;
        };
        // The factor is the shown servings over the stored 2. At 3 it is 1.5: 200 g becomes 300 g
        // and 0,5 l becomes 0,75 l; at 4 the milk reads "1 l", without decimals. Passing through 2
        // again must give the original amounts, so no rounding may pile up from press to press.
        const QList<Press> presses{
            {"increaseServingsButton", "3", {"• 300 g Mehl", "• 0,75 l Milch", "•  Salz"}},
            {"increaseServingsButton", "4", {"• 400 g Mehl", "• 1 l Milch", "•  Salz"}},
            {"decreaseServingsButton", "3", {"• 300 g Mehl", "• 0,75 l Milch", "•  Salz"}},
            {"decreaseServingsButton", "2", {"• 200 g Mehl", "• 0,5 l Milch", "•  Salz"}},
            {"decreaseServingsButton", "1", {"• 100 g Mehl", "• 0,25 l Milch", "•  Salz"}},
        };
        for (const Press& press : presses) {
            QVERIFY2(window_.click(press.button), press.button);
            QTRY_COMPARE(window_.textOf("servingsText"), QString(press.servings));
            // Compared without a retry, so the lines have to change together with the number of
            // servings.
            QCOMPARE(ingredientLines(), press.lines);
        }
        // One serving is the lower limit.
        QVERIFY(!window_.find("decreaseServingsButton")->isEnabled());
        QCOMPARE(rows().at("Pfannkuchen").at("servings"), Json(2));
    }

    // Renamed to a title that would be warned about for a new recipe: an edit is never checked.
    void editWithoutDuplicateCheck() {
        QCOMPARE(window_.router().location(), "/recipe/" + id_);
        QVERIFY(window_.click("editButton"));
        QVERIFY(window_.showing("Rezept bearbeiten"));
        QTRY_COMPARE_WITH_TIMEOUT(window_.textOf("titleField"), QString("Pfannkuchen"), wait);
        // The stored 2, although the detail screen was left at 1 serving: scaling must not leak
        // into the form.
        QCOMPARE(window_.textOf("servingsText"), QString("2"));
        QCOMPARE(window_.textOf("amountField_1"), QString("0,5 l"));
        QCOMPARE(window_.textOf("nameField_2"), QString("Salz"));
        // Editing shows the three stored ingredients and adds no blank row of its own.
        QVERIFY(!window_.find("amountField_3"));
        QCOMPARE(window_.textOf("stepField_1"), QString("Warm servieren"));

        QVERIFY(window_.click("titleField"));
        QVERIFY(focused("titleField"));
        // The click may put the cursor anywhere in the text; Home makes the typed words a prefix.
        window_.key(Qt::Key_Home);
        window_.typeKeys("Omas beste ");
        QCOMPARE(window_.textOf("titleField"), QString("Omas beste Pfannkuchen"));
        const Recipe other = Recipe({.familyId = family_, .title = "Omas Pfannkuchen"});
        // Proves that this title does count as similar, so the missing dialog below really shows
        // that an edit skips the check.
        QVERIFY(findSimilarRecipe("Omas beste Pfannkuchen", {other}));

        QVERIFY(window_.click("saveButton"));
        QVERIFY(window_.showing("Unsere Rezepte"));
        QVERIFY(!window_.ui().dialogOpen());
        QCOMPARE(window_.router().depth(), 1);

        const auto stored = rows();
        QCOMPARE(stored.size(), size_t(2));
        QVERIFY(stored.count("Omas beste Pfannkuchen"));
        const Json& row = stored.at("Omas beste Pfannkuchen");
        // The same id and still two rows: the save changed the row and did not insert another.
        QCOMPARE(QString::fromStdString(row.at("id").get<std::string>()), id_);
        QCOMPARE(row.at("ingredients").size(), size_t(3));
        QCOMPARE(row.at("categories"), Json::parse(R"(["Dessert"])"));
        QCOMPARE(row.at("servings"), Json(2));
        QTRY_COMPARE_WITH_TIMEOUT(
            cardTitles(), (QStringList{"Omas Pfannkuchen", "Omas beste Pfannkuchen"}), wait);
    }

    // The question names the recipe; "Abbrechen" keeps it, "Löschen" removes it everywhere.
    void deleteThroughTheDialog() {
        QVERIFY(window_.click(card("Omas beste Pfannkuchen")));
        QVERIFY(window_.showing("Rezept"));
        QTRY_COMPARE_WITH_TIMEOUT(detailTitle(), QString("Omas beste Pfannkuchen"), wait);

        QVERIFY(window_.click("deleteButton"));
        QObject* dialog = nullptr;
        // A popup reports opened only once its opening transition is over, so the clicks meet a
        // dialog at rest.
        QTRY_VERIFY((dialog = window_.object("confirmDialog")) &&
                    dialog->property("opened").toBool());
        QCOMPARE(dialog->findChild<QQuickItem*>("dialogTitle")->property("text").toString(),
                 QString("Rezept löschen?"));
        QCOMPARE(
            dialog->findChild<QQuickItem*>("confirmMessage")->property("text").toString(),
            QString("Möchtest du \"Omas beste Pfannkuchen\" wirklich unwiderruflich löschen?"));
        // Used again after the second opening, so both questions must come from the same dialog
        // object.
        auto* confirm = dialog->findChild<QQuickItem*>("confirmButton");
        QCOMPARE(confirm->property("text").toString(), QString("Löschen"));
        QCOMPARE(dialog->findChild<QQuickItem*>("cancelButton")->property("text").toString(),
                 QString("Abbrechen"));

        QVERIFY(window_.click(dialog->findChild<QQuickItem*>("cancelButton")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // The screen has to be usable again after "Abbrechen" before the button can be pressed a
        // second time.
        QTRY_VERIFY(window_.find("deleteButton")->isEnabled());
        QCOMPARE(window_.router().location(), "/recipe/" + id_);
        QCOMPARE(rows().count("Omas beste Pfannkuchen"), size_t(1));

        QVERIFY(window_.click("deleteButton"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(window_.click(confirm));
        QVERIFY(window_.showing("Unsere Rezepte"));
        QCOMPARE(window_.router().location(), QString("/"));
        const auto stored = rows();
        QCOMPARE(stored.size(), size_t(1));
        QVERIFY(stored.count("Omas Pfannkuchen"));
        QTRY_COMPARE_WITH_TIMEOUT(cardTitles(), QStringList{"Omas Pfannkuchen"}, wait);
    }
};

// Supplies main(), which creates the application object and runs the slots. The moc include after
// it is needed because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestRecipeFlow)
#include "tst_recipe_flow.moc"
