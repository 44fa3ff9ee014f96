/*
 * Drives a LiveList of shopping items through a running fetch and the time after it, and compares
 * what it shows with short written lists. changes() turns text such as "+a@3" into the events
 * handed to receive(), items() builds the fetch result from the same notation, and shown() turns a
 * list back into text. The order of calls matters: after beginFetch() a change is only stored and
 * receive() returns false, until fetched() lays the stored changes over its result. From then on
 * receive() acts at once and returns true.
 */
#include "data/live/live_list.h"
#include "data/models/shopping_list_item.h"
#include "data/repositories/shopping_list_repository.h"
#include "support/shopping_items.h"

#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

using Change = ListChange<ShoppingListItem>;

// "+a@3" insert, "~a@3!" update, "-a" delete, "?a" an event of another type.
QList<Change> changes(const QString& written) {
    // Parts are split at spaces, so a name after "=" cannot contain one. SkipEmptyParts turns an
    // empty text into no changes and guarantees that one[0] has a character to read.
    QList<Change> out;
    for (const QString& one : written.split(u' ', Qt::SkipEmptyParts)) {
        Change change;
        // What follows the sign: "+a@1=Milch" leaves "a@1=Milch", which item() reads as a record,
        // while "-a" leaves the bare id.
        const QString rest = one.mid(1);
        switch (one[0].toLatin1()) {
        case '+':
        case '~':
            change.kind = one[0] == u'+' ? Change::Kind::Insert : Change::Kind::Update;
            change.record = item(rest);
            // Taken from the parsed record, because rest still has the time and the marks on it:
            // "~a@1!" is about id a.
            change.id = change.record->id();
            break;
        case '-':
            change.kind = Change::Kind::Delete;
            // A delete carries no record, so the id is all the list has to find the row by.
            change.id = rest;
            break;
        default:
            // kind keeps the value of a fresh Change, which stands for an event that is no insert,
            // update or delete.
            change.id = rest;
        }
        out.append(change);
    }
    return out;
}

// With an empty Order the list keeps fetched rows as they came and puts new ones at the end;
// newestFirst sorts by time, newest first, and then by id.
LiveList<ShoppingListItem> makeList(bool ordered) {
    return LiveList<ShoppingListItem>(ordered ? &ShoppingListRepository::newestFirst
                                              : LiveList<ShoppingListItem>::Order{});
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which runs once per row.
// The lists are locals of the test, so no state passes from one row to the next.
class TestLiveList : public QObject {
    Q_OBJECT

private slots:
    void changesAroundTheFetch_data();
    void changesAroundTheFetch();
    void refetchKeepsChangesForItsResult();
};

// A higher number after "@" is a later time, "-" means no time, and "!" marks a ticked item.
void TestLiveList::changesAroundTheFetch_data() {
    QTest::addColumn<bool>("ordered");
    QTest::addColumn<QString>("fetch");
    QTest::addColumn<QString>("during"); // arrive while the fetch runs
    QTest::addColumn<QString>("after");  // arrive once it has landed, one by one
    QTest::addColumn<QString>("expected");

    // Changes of other members while the list loads: laid over the fetch by id.
    QTest::newRow("insert of a fetched row replaces it") << true << "b@2 a@1"
                                                         << "+a@1=Milch"
                                                         << ""
                                                         << "b a=Milch";
    // The update finds no row when it arrives. Laid over the fetched a@1 afterwards, it keeps the
    // tick that the fetch result lacks.
    QTest::newRow("update of a row not yet fetched waits for it") << true << "b@2 a@1"
                                                                  << "~a@1!"
                                                                  << ""
                                                                  << "b a!";
    // The fetch result still contains a, so a delete that was spent on the empty list at arrival
    // would let the row come back.
    QTest::newRow("delete of a row not yet fetched waits for it") << true << "b@2 a@1"
                                                                  << "-a"
                                                                  << ""
                                                                  << "b";
    // Three changes to one id: the last one decides, and neither the insert nor the update may
    // bring c back.
    QTest::newRow("row added and deleted while loading") << true << "a@1"
                                                         << "+c@3 ~c@3! -c"
                                                         << ""
                                                         << "a";
    QTest::newRow("new rows land in order") << true << "b@2"
                                            << "+a@1 +c@3"
                                            << ""
                                            << "c b a";
    // x and y share time 5, so the id decides and x leads although y arrived first; z@4 is older
    // and comes last.
    QTest::newRow("equal times: smaller id first") << true << ""
                                                   << "+y@5 +x@5 +z@4"
                                                   << ""
                                                   << "x y z";
    // An update is no insert: without a row q in the result the change is dropped, and
    // pendingCount() must still be 0.
    QTest::newRow("update for a row the fetch never had") << true << "a@1"
                                                          << "~q@9!"
                                                          << ""
                                                          << "a";
    QTest::newRow("fetch order is put right") << true << "a@1 c@3 b@2"
                                              << ""
                                              << ""
                                              << "c b a";
    // m and n go behind a@1, and between the two the id decides, so m precedes n although n came
    // with the fetch.
    QTest::newRow("rows without a time last") << true << "n@- b@2"
                                              << "+m@- +a@1"
                                              << ""
                                              << "b a m n";

    // Once loaded, single changes.
    QTest::newRow("newest first") << true << "b@2 a@1"
                                  << ""
                                  << "+c@3"
                                  << "c b a";
    QTest::newRow("late insert lands in place") << true << "c@3 a@1"
                                                << ""
                                                << "+b@2"
                                                << "c b a";
    QTest::newRow("tick keeps the place") << true << "c@3 b@2 a@1"
                                          << ""
                                          << "~b@2!"
                                          << "c b! a";
    // The id decides whether a row is new: the held a takes the name Mehl and the list stays at
    // two rows.
    QTest::newRow("insert of a held row is no double") << true << "b@2 a@1"
                                                       << ""
                                                       << "+a@1=Mehl"
                                                       << "b a=Mehl";
    QTest::newRow("update of an unknown id changes nothing") << true << "b@2 a@1"
                                                             << ""
                                                             << "~x@7!"
                                                             << "b a";
    QTest::newRow("delete") << true << "c@3 b@2 a@1"
                            << ""
                            << "-b"
                            << "c a";
    QTest::newRow("delete of an unknown id") << true << "a@1"
                                             << ""
                                             << "-x"
                                             << "a";
    // receive() must return true here too, so its result says that the list was loaded, not that
    // its contents changed.
    QTest::newRow("other events change nothing") << true << "a@1"
                                                 << ""
                                                 << "?a"
                                                 << "a";
    // c@3 comes during the fetch and d@0 after it. Both land at the end, since times do not count
    // without an Order.
    QTest::newRow("unordered list appends") << false << "b@2 a@1"
                                            << "+c@3"
                                            << "+d@0"
                                            << "b a c d";
    QTest::newRow("unordered fetch order kept") << false << "a@1 c@3 b@2"
                                                << ""
                                                << "~c@3!"
                                                << "a c! b";
}

void TestLiveList::changesAroundTheFetch() {
    QFETCH(bool, ordered);
    QFETCH(QString, fetch);
    QFETCH(QString, during);
    QFETCH(QString, after);
    QFETCH(QString, expected);

    LiveList<ShoppingListItem> list = makeList(ordered);
    list.beginFetch();
    for (const Change& change : changes(during))
        QVERIFY(!list.receive(change)); // kept, nothing to show yet
    QVERIFY(list.list().isEmpty());
    list.fetched(items(fetch));
    QVERIFY(list.isSynced());
    QCOMPARE(list.pendingCount(), 0);

    const QList<ShoppingListItem> handedOut = list.list();
    // Turned into text before the later changes, so the last check compares with a fixed value
    // rather than with another list.
    const QString shownFirst = shown(handedOut);
    for (const Change& change : changes(after))
        QVERIFY(list.receive(change));
    QCOMPARE(shown(list.list()), expected);
    QCOMPARE(shown(handedOut), shownFirst); // lists handed out earlier stay as they were
}

// A fetch again (a retry, a rejoin) keeps what arrives meanwhile and leaves the shown list alone
// until its result lands; a list handed out earlier never changes.
void TestLiveList::refetchKeepsChangesForItsResult() {
    LiveList<ShoppingListItem> list = makeList(true);
    list.beginFetch();
    list.fetched(items("b@2 a@1"));
    const QList<ShoppingListItem> handedOut = list.list();

    list.beginFetch();
    // The list already holds rows from the first fetch, yet receive() returns false again: a
    // refetch stores changes as the first fetch does.
    QVERIFY(!list.receive(changes("+c@3").constFirst()));
    QVERIFY(!list.receive(changes("~a@1!").constFirst()));
    QCOMPARE(shown(list.list()), QString("b a"));
    list.fetched(items("b@2 a@1")); // read before both changes
    // The second result has no c and an unticked a, so c and the tick can only come from the
    // stored changes laid on top.
    QCOMPARE(shown(list.list()), QString("c b a!"));
    QCOMPARE(shown(handedOut), QString("b a"));
}

QTEST_GUILESS_MAIN(TestLiveList)
#include "tst_live_list.moc"
