/*
 * Checks that the shopping list model reports a new list as the smallest fitting set of row
 * signals, so that a view keeps its place, and that it exposes loading and error state properly.
 * Lists are written as short strings such as "c@3 b@2! a@1", where the letter is the item's id and
 * "!" marks it as ticked; items() parses them and shown() turns rows back into text. SignalLog
 * records what the model emits between two setRows calls, and the tests compare that record with
 * the expected entries.
 */
#include "data/models/format_error.h"
#include "features/shopping_list/shopping_list_model.h"
#include "state/async_value.h"
#include "supabase/errors.h"
#include "support/shopping_items.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

// What a view is told, one entry per signal: "insert 0-1", "remove 2-2", "move 3>0", "change 1",
// "reset".
class SignalLog : public QObject {
public:
    // In the order of emission, which matters because each index refers to the list as it stands
    // after the entries before it.
    QStringList entries;

    explicit SignalLog(QAbstractItemModel& model) {
        const auto range = [](const char* what, int first, int last) {
            return QStringLiteral("%1 %2-%3").arg(what).arg(first).arg(last);
        };
        // The copy capture is needed for range, a local of the constructor that is gone by the
        // time the signal fires.
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [=, this](const QModelIndex&, int f, int l) { entries << range("insert", f, l); });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [=, this](const QModelIndex&, int f, int l) { entries << range("remove", f, l); });
        // Qt gives the target as the row before which the item is placed, counted before the move.
        // For a move upwards, as in these tables, that equals the new index.
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex&, int from, int, const QModelIndex&, int to) {
                    entries << QStringLiteral("move %1>%2").arg(from).arg(to);
                });
        // A changed range is split into one entry per row, so the expectation does not depend on
        // how the model groups neighbouring rows.
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& first, const QModelIndex& last) {
                    for (int row = first.row(); row <= last.row(); ++row)
                        entries << QStringLiteral("change %1").arg(row);
                });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { entries << "reset"; });
    }
};

QString rowsShown(const ShoppingListModel& model) {
    return shown(model.rows());
}

} // namespace

class TestDiffListModel : public QObject {
    Q_OBJECT

private slots:
    void rowByRow_data();
    void rowByRow();
    void rowUnderThePointerStays();
    void rolesAndLabels();
    void loadState();
};

void TestDiffListModel::rowByRow_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("told");

    QTest::newRow("tick by another member") << "c@3 b@2 a@1"
                                            << "c@3 b@2! a@1" << QStringList{"change 1"};
    QTest::newRow("same list again") << "b@2 a@1"
                                     << "b@2 a@1" << QStringList{};
    QTest::newRow("new item on top") << "b@2 a@1"
                                     << "c@3 b@2 a@1" << QStringList{"insert 0-0"};
    // The second insert is counted after the first: "c a" becomes "d c a", and only then does b go
    // in at row 2.
    QTest::newRow("two apart") << "c@3 a@1"
                               << "d@4 c@3 b@2 a@1" << QStringList{"insert 0-0", "insert 2-2"};
    QTest::newRow("first list") << ""
                                << "b@2 a@1" << QStringList{"insert 0-1"};
    QTest::newRow("one deleted") << "c@3 b@2 a@1"
                                 << "c@3 a@1" << QStringList{"remove 1-1"};
    // Removal runs from the bottom up, so row 4 goes first and rows 1 and 2 still have their old
    // numbers when their turn comes.
    QTest::newRow("ticked ones cleared") << "e@5 d@4! c@3! b@2 a@1!"
                                         << "e@5 b@2" << QStringList{"remove 4-4", "remove 1-2"};
    QTest::newRow("all gone") << "b@2 a@1"
                              << "" << QStringList{"remove 0-1"};
    QTest::newRow("moved up") << "a@1 b@2 c@3"
                              << "c@3 a@1 b@2" << QStringList{"move 2>0"};
    QTest::newRow("moved and changed")
        << "a@1 b@2 c@3"
        << "c@3=Milch a@1 b@2" << QStringList{"move 2>0", "change 0"};
    // Traced step by step: removing row 1 leaves "d b a", inserting at 0 gives "e d b a", moving 3
    // to 1 gives "e a d b", and the tick on a is then reported for its new row 1.
    QTest::newRow("everything at once")
        << "d@4 c@3 b@2 a@1"
        << "e@5 a@1! d@4 b@2" << QStringList{"remove 1-1", "insert 0-0", "move 3>1", "change 1"};
    // Rows are matched by id, so a list that holds one id twice cannot be expressed as row steps
    // and falls back to a reset.
    QTest::newRow("an id twice") << "b@2 a@1"
                                 << "a@1 a@1" << QStringList{"reset"};
}

void TestDiffListModel::rowByRow() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, told);

    ShoppingListModel model;
    // Attached before the first setRows, so Qt's own consistency checks follow both updates and
    // fail the test if signals and row count disagree.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRows(items(before));
    // Created only after the first list is in place, so that its insertion is not recorded.
    SignalLog log(model);

    model.setRows(items(after));
    QCOMPARE(log.entries, told);
    // Right signals alone would not prove that the rows ended up right, so the content is compared
    // as well.
    QCOMPARE(rowsShown(model), shown(items(after)));
    QCOMPARE(model.count(), int(items(after).size()));
}

// A tick by another member while the user points at a row: that row keeps its index, and a row
// inserted above moves it down instead of resetting the view.
void TestDiffListModel::rowUnderThePointerStays() {
    ShoppingListModel model;
    model.setRows(items("c@3 b@2 a@1"));
    const QPersistentModelIndex pointed = model.index(1);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    model.setRows(items("c@3 b@2! a@1"));
    QCOMPARE(pointed.row(), 1);
    QCOMPARE(pointed.data(ShoppingListModel::CheckedRole), QVariant(true));
    // d goes in at row 0, above the pointed item, which shifts from 1 to 2 and is still b.
    model.setRows(items("d@4 c@3 b@2! a@1"));
    QCOMPARE(pointed.row(), 2);
    QCOMPARE(pointed.data(ShoppingListModel::ItemIdRole), QVariant("b"));
    QCOMPARE(resets.size(), 0);
}

void TestDiffListModel::rolesAndLabels() {
    ShoppingListModel model;
    QList<ShoppingListItem> list{
        ShoppingListItem({.id = "1", .familyId = "f", .text = "Mehl", .amount = "200 g"}),
        ShoppingListItem({.id = "2", .familyId = "f", .text = "Milch", .amount = ""}),
        ShoppingListItem(
            {.id = "3", .familyId = "f", .text = "Eier", .isChecked = true, .sourceRecipeId = "r"}),
    };
    model.setRows(list);
    const auto role = [&](int row, int r) { return model.index(row).data(r); };
    // The label joins amount and text with a blank; with an empty amount the text stands alone,
    // without a leading blank.
    QCOMPARE(role(0, ShoppingListModel::LabelRole), QVariant("200 g Mehl"));
    QCOMPARE(role(1, ShoppingListModel::LabelRole), QVariant("Milch"));
    QCOMPARE(role(2, ShoppingListModel::LabelRole), QVariant("Eier"));
    QCOMPARE(role(2, ShoppingListModel::CheckedRole), QVariant(true));
    QCOMPARE(role(2, ShoppingListModel::SourceRecipeIdRole), QVariant("r"));
    // An item without a source recipe yields an empty string and not an invalid variant.
    QCOMPARE(role(0, ShoppingListModel::SourceRecipeIdRole), QVariant(QString()));
    // QML delegates reach roles by these names, so renaming one breaks them without a compile
    // error.
    QVERIFY(model.roleNames().values().contains("label"));
}

// Loading until the first list; a failure shows its text; the rows stay through a reload.
void TestDiffListModel::loadState() {
    using Value = state::AsyncValue<QList<ShoppingListItem>>;
    ShoppingListModel model;
    QSignalSpy status(&model, &DiffListModelBase::statusChanged);
    QVERIFY(model.loading());

    const auto failure = std::make_exception_ptr(
        supabase::PostgrestError("permission denied", "42501", {}, {}, 403));
    model.setState(Value::error(failure));
    QVERIFY(!model.loading());
    QCOMPARE(model.errorText(),
             QString("Fehler beim Laden: PostgrestError: permission denied (Code 42501, "
                     "Status 403)"));
    model.setState(Value::error(failure).asReloading()); // the retry runs
    QVERIFY(model.loading());
    QCOMPARE(model.errorText(), QString());

    model.setState(Value::data(items("b@2 a@1")));
    QVERIFY(!model.loading());
    QCOMPARE(model.count(), 2);
    // A reload with rows already present does not count as loading, so the list is not replaced by
    // a progress display.
    model.setState(Value::data(items("b@2 a@1")).asReloading());
    QVERIFY(!model.loading());
    QCOMPARE(model.count(), 2);
    // A failed reload carries the earlier value along: the error text appears while both rows
    // remain.
    model.setState(Value::error(std::make_exception_ptr(FormatError("bad row")))
                       .withPreviousValue(Value::data(items("b@2 a@1"))));
    QCOMPARE(model.errorText(), QString("Fehler beim Laden: FormatException: bad row"));
    QCOMPARE(model.count(), 2);
    // Five states were set, but the reload over existing data altered neither loading nor error
    // text and therefore gave no signal.
    QCOMPARE(status.size(), 4);
}

QTEST_GUILESS_MAIN(TestDiffListModel)
#include "tst_diff_list_model.moc"
