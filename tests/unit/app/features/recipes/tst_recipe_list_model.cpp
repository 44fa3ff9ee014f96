/*
 * Replaces one recipe list in a RecipeListModel by another and checks that the model reports the
 * difference as few precise row signals instead of a reset. Lists are written as short strings of
 * ids, which recipes() turns into Recipe values and idsOf() reads back out of the model. Each
 * table row gives both lists, the edited ids and the expected number of signals per kind.
 * Persistent indexes taken before the second setRecipes() show whether a view's selection would
 * stay with its recipe. A separate test covers the values behind the roles.
 */
#include "features/recipes/recipe_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace zestrel;

namespace {

// "a b c" → recipes a, b, c; ids listed in `edited` get another title.
QList<Recipe> recipes(const QString& ids, const QString& edited = {}) {
    // Apart from the title, everything is the same on each call, including both times. A recipe
    // built twice therefore counts as changed only when its id is in the edited list, and the
    // "same list" row relies on that.
    QList<Recipe> out;
    // Without SkipEmptyParts an empty string would split into one empty id, and the empty list
    // could not be written as "".
    const QStringList changed = edited.split(' ', Qt::SkipEmptyParts);
    for (const QString& id : ids.split(' ', Qt::SkipEmptyParts))
        out << Recipe({.id = id,
                       .familyId = "fam",
                       .title = "Rezept " + id + (changed.contains(id) ? " neu" : ""),
                       .ingredients = {Ingredient("Mehl", "1 kg")},
                       .createdAt = QDateTime::fromSecsSinceEpoch(1),
                       .updatedAt = QDateTime::fromSecsSinceEpoch(1)});
    return out;
}

// Reads the ids through index() and data(), the way a view does, so the result shows the rows the
// model really offers.
QString idsOf(const RecipeListModel& model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.index(row).data(RecipeListModel::RecipeIdRole).toString();
    return ids.join(' ');
}

} // namespace

class TestRecipeListModel : public QObject {
    Q_OBJECT

private slots:
    void appliesTheDifference_data();
    void appliesTheDifference();
    void rolesShowTheRecipe();
};

void TestRecipeListModel::appliesTheDifference_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("edited");
    // Signals expected: removals, insertions, moves, changes (one per run of rows each).
    QTest::addColumn<QList<int>>("signalCounts");

    QTest::newRow("first list") << ""
                                << "a b c"
                                << "" << QList<int>{0, 1, 0, 0};
    QTest::newRow("same list") << "a b c"
                               << "a b c"
                               << "" << QList<int>{0, 0, 0, 0};
    QTest::newRow("new at the top") << "a b c"
                                    << "n a b c"
                                    << "" << QList<int>{0, 1, 0, 0};
    // b and c are neighbours, so they leave in one removal; the counts are for runs, not for rows.
    QTest::newRow("two gone") << "a b c d"
                              << "a d"
                              << "" << QList<int>{1, 0, 0, 0};
    QTest::newRow("all gone") << "a b"
                              << ""
                              << "" << QList<int>{1, 0, 0, 0};
    QTest::newRow("one changed") << "a b c"
                                 << "a b c"
                                 << "b" << QList<int>{0, 0, 0, 1};
    QTest::newRow("last to the top") << "a b c d"
                                     << "d a b c"
                                     << "" << QList<int>{0, 0, 1, 0};
    QTest::newRow("top to the end") << "a b c d e"
                                    << "b c d e a"
                                    << "" << QList<int>{0, 0, 1, 0};
    // Three moves are enough for four rows, as the last one is in place once the others have been
    // moved.
    QTest::newRow("reversed") << "a b c d"
                              << "d c b a"
                              << "" << QList<int>{0, 0, 3, 0};
    // Removing a and c takes two signals as b stays between them. From b d e, e moves to the
    // front, then x and y are inserted at the two ends, and d gets the one change.
    QTest::newRow("everything at once") << "a b c d e"
                                        << "x e b d y"
                                        << "d" << QList<int>{2, 2, 1, 1};
    // A longer or shorter search text: rows go or come back around the ones that stay.
    QTest::newRow("narrower, a change in between") << "a b c d e f g"
                                                   << "b d e g"
                                                   << "d" << QList<int>{3, 0, 0, 1};
    QTest::newRow("wider again") << "b d e g"
                                 << "a b c d e f g"
                                 << "" << QList<int>{0, 3, 0, 0};
    // Gone are b and the run d e, new are x and the run y z. The changed c and f have y and z
    // between them in the final list, so they need two change signals.
    QTest::newRow("in order: gone, new, changed") << "a b c d e f"
                                                  << "x a c y z f"
                                                  << "c f" << QList<int>{2, 2, 0, 2};
    // a and c only become neighbours once b is gone. One change signal for both means that runs of
    // changed rows are formed across the gap a removal leaves.
    QTest::newRow("changes across a removal") << "a b c d"
                                              << "a c d"
                                              << "a c" << QList<int>{1, 0, 0, 1};
    // With d removed, a b c e f becomes a c e b f by moving b alone, however many rows it passes.
    QTest::newRow("change, move and removal") << "a b c d e f"
                                              << "a c e b f"
                                              << "c" << QList<int>{1, 0, 1, 1};
    // Ids that occur twice can't be matched one to one, so the model resets and none of the four
    // row signals may appear.
    QTest::newRow("duplicate ids reset") << "a b"
                                         << "a a"
                                         << "" << QList<int>{0, 0, 0, 0};
}

void TestRecipeListModel::appliesTheDifference() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, edited);
    QFETCH(QList<int>, signalCounts);

    RecipeListModel model("fam");
    // Watches the model through its signals during both setRecipes() calls and reports an
    // inconsistent index, row count or signal order as a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The first fill comes before the spies are created, so its signals don't enter the counts.
    model.setRecipes(recipes(before));
    QCOMPARE(idsOf(model), before);

    // What a view holds on to (the current and the open entry) must stay with its recipe.
    QList<QPersistentModelIndex> held;
    // A persistent index is kept up to date by the model's own row signals: it follows a moved row
    // and becomes invalid when its row is removed.
    for (int row = 0; row < model.rowCount(); ++row)
        held << QPersistentModelIndex(model.index(row));

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy count(&model, &RecipeListModel::countChanged);
    model.setRecipes(recipes(after, edited));

    // The reset case is recognised by its row name, so renaming that row in the table means
    // changing this text as well.
    const bool distinct = QTest::currentDataTag() != QLatin1String("duplicate ids reset");
    QCOMPARE(idsOf(model), after);
    QCOMPARE(reset.size(), distinct ? 0 : 1);
    QCOMPARE((QList<int>{int(removed.size()), int(inserted.size()), int(moved.size()),
                         int(changed.size())}),
             signalCounts);
    // countChanged depends on the sizes alone. "everything at once" removes and inserts rows but
    // goes from 5 to 5, so no signal is expected.
    QCOMPARE(count.size(), before.split(' ', Qt::SkipEmptyParts).size() ==
                                   after.split(' ', Qt::SkipEmptyParts).size()
                               ? 0
                               : 1);
    // A reset invalidates persistent indexes, so the checks below can't hold for that row.
    if (!distinct)
        return;
    // held was filled row by row from the first list, so entry i belongs to the id at position i
    // here, whether or not that recipe is gone.
    const QStringList gone = before.split(' ', Qt::SkipEmptyParts);
    for (int i = 0; i < held.size(); ++i) {
        const QString id = gone[i];
        if (!after.split(' ').contains(id)) {
            QVERIFY(!held[i].isValid());
            continue;
        }
        QCOMPARE(held[i].data(RecipeListModel::RecipeIdRole).toString(), id);
        // The title is read through the old index, which proves that it leads to the new data and
        // not only to the right id.
        QCOMPARE(held[i].data(RecipeListModel::TitleRole).toString(),
                 "Rezept " + id + (edited.split(' ').contains(id) ? " neu" : ""));
    }
}

void TestRecipeListModel::rolesShowTheRecipe() {
    RecipeListModel model("fam");
    QCOMPARE(model.familyId(), "fam");
    // Calories are left out on purpose while the other numbers are set, so that the last check can
    // tell a missing value from a zero.
    model.setRecipes({Recipe({.id = "r",
                              .familyId = "fam",
                              .title = "Suppe",
                              .ingredients = {Ingredient("Wasser", "1 l"), Ingredient("Salz", "")},
                              .steps = {"Kochen"},
                              .photoPath = QString("fam/r/photo.png"),
                              .categories = {"Vorspeise"},
                              .servings = 3,
                              .prepTimeMinutes = 20})});
    const QModelIndex row = model.index(0);
    const QHash<int, QByteArray> names = model.roleNames();
    // QML delegates and other users of roleNames() look the value up by this text, so it is part
    // of the model's interface.
    QCOMPARE(names.value(RecipeListModel::RecipeIdRole), "recipeId");
    QCOMPARE(row.data(RecipeListModel::TitleRole).toString(), "Suppe");
    QCOMPARE(row.data(RecipeListModel::PhotoPathRole).toString(), "fam/r/photo.png");
    QCOMPARE(row.data(RecipeListModel::CategoriesRole).toStringList(), QStringList{"Vorspeise"});
    QCOMPARE(row.data(RecipeListModel::IngredientCountRole).toInt(), 2);
    QCOMPARE(row.data(RecipeListModel::StepCountRole).toInt(), 1);
    QCOMPARE(row.data(RecipeListModel::ServingsRole).toInt(), 3);
    QCOMPARE(row.data(RecipeListModel::PrepTimeMinutesRole).toInt(), 20);
    QVERIFY(!row.data(RecipeListModel::CaloriesKcalRole).isValid()); // absent, not 0
}

// Runs with a QCoreApplication only, so the model must work without a GUI.
QTEST_GUILESS_MAIN(TestRecipeListModel)
#include "tst_recipe_list_model.moc"
