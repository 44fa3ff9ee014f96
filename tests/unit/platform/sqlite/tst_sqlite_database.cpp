/*
 * Tests the database wrapper on real SQLite files in a temporary folder. Work handed to run() or
 * transaction() executes on one worker thread, and its results, as well as those of live queries,
 * come back on the thread of the event loop. Most tests hand in a lambda, wait for it with
 * awaitTask and then compare what a CountWatcher has collected; drain() serves as a barrier where
 * a late delivery must be ruled out. Migration tests first write a file through the plain C
 * interface, close it, and only then let Database open it.
 */
#include "sqlite/database.h"
#include "sqlite/errors.h"
#include "support/await_task.h"

#include <atomic>
#include <chrono>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <sqlite3.h>
#include <thread>

using namespace zestrel::sqlite;
using zestrel::testing::awaitTask;

namespace {

// A table of steps as an application declares it: three versions of one table.
Schema threeVersions() {
    // A step's number is the version it leads to: a version 1 file runs steps 2 and 3, a version 2
    // file only step 3. The create list has to give a new file the same columns as the steps give
    // an old one. The default on b is required, since SQLite refuses to add a NOT NULL column
    // without a non-null default.
    return Schema{
        .version = 3,
        .create = {"CREATE TABLE IF NOT EXISTS t (a TEXT, b INTEGER NOT NULL DEFAULT 7, c TEXT)"},
        .steps = {{2, {"ALTER TABLE t ADD COLUMN b INTEGER NOT NULL DEFAULT 7"}},
                  {3, {"ALTER TABLE t ADD COLUMN c TEXT"}}},
    };
}

// A file prepared with the plain C interface, the way an older build left it.
void writeFixture(const QString& path, const QStringList& statements) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    for (const QString& statement : statements) {
        char* error = nullptr;
        const int result =
            sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, &error);
        QVERIFY2(result == SQLITE_OK, error);
    }
    // Closing the last connection also moves a write-ahead log into the main file, so the file is
    // complete when fileBytes reads it.
    sqlite3_close(db);
}

// A file that cannot be opened gives an empty array, so a caller must check for that before
// comparing two results.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sorted by cid, the names come in the table's own column order, which shows whether a column was
// appended by a step or was there from the start.
QStringList columnsOf(Database& db, const char* table) {
    return awaitTask(db.run([table](Connection& c) {
        QStringList names;
        Statement& info = c.prepare(std::string("SELECT name FROM pragma_table_info('") + table +
                                    "') ORDER BY cid");
        while (info.step())
            names << info.string(0);
        return names;
    }));
}

int storedVersion(Database& db) {
    return awaitTask(db.run([](Connection& c) { return c.userVersion(); }));
}

// -1 keeps a missing result apart from the 0 of an empty table.
qint64 countRows(Connection& c) {
    return c.queryInteger("SELECT count(*) FROM t").value_or(-1);
}

// Counts what a live query over table t delivers, and on which thread.
struct CountWatcher {
    // The callbacks hold this, so a watcher must stay where it was constructed: a copy would leave
    // them writing to the first object.
    QList<qint64> counts;
    QStringList errors;
    bool offThread = false;
    // Declared last, so destroyed before the lists its callbacks write to.
    LiveQuery live;

    // The default is a capital T although the schema says t: table names match without regard to
    // case. The list decides only which writes cause another run; countRows counts t in either
    // case.
    CountWatcher(Database& db, std::vector<std::string> tables = {"T"}) {
        live = db.watch<qint64>(
            std::move(tables), countRows,
            [this](qint64 count) {
                // Stays true once a single delivery came on the wrong thread, so one check at the
                // end covers them all.
                offThread = offThread || QThread::currentThread() != qApp->thread();
                counts << count;
            },
            [this](std::exception_ptr error) {
                try {
                    // An exception_ptr can be read only by throwing it again.
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    errors << QString::fromUtf8(e.what());
                }
            });
    }
};

// Everything handed in before it has been delivered once this returns: results come back in
// the order the work was handed in.
void drain(Database& db) {
    awaitTask(db.run([](Connection&) {}));
}

} // namespace

class TestSqliteDatabase : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int files_ = 0;

    // Each call names a new folder, db-1, db-2 and so on, without making it. Database creates the
    // folder itself; a test that writes a fixture has to make it first.
    QString newPath() { return dir_.filePath(QStringLiteral("db-%1/file.sqlite").arg(++files_)); }

private slots:
    void workRunsOnOneWorkerAndResumesOnTheGuiThread();
    void transactionIsAllOrNothing();
    void statementsAreKeptPrepared();
    void liveQueryRunsAgainAfterEachCommittedWrite();
    void liveQueryStopsWhenCancelled();
    void migrationStepsByStoredVersion_data();
    void migrationStepsByStoredVersion();
    void failedMigrationLeavesTheFileAsItWas();
    void newerFileIsRefusedAndLeftUntouched_data();
    void newerFileIsRefusedAndLeftUntouched();
    void openFailureFailsEveryStatementAndWatch();
    void queuedWritesFinishWhenTheDatabaseGoes();
};

void TestSqliteDatabase::workRunsOnOneWorkerAndResumesOnTheGuiThread() {
    Database db(newPath(), threeVersions());
    int ticks = 0;
    QTimer timer;
    // Ticks only while the event loop runs. If waiting blocked this thread, the count would stay
    // near 0.
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);

    std::thread::id first;
    std::thread::id second;
    QThread* resumedOn = nullptr;
    // The coroutine reaches its captures through this lambda object, so it needs a name and must
    // live until awaitTask returns.
    auto both = [&]() -> QCoro::Task<void> {
        // Both pieces of work are handed in before the first co_await, so they are queued together
        // and a second worker, if there were one, would have the chance to take the fast one.
        auto slow = db.run([&](Connection&) {
            first = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        });
        auto fast = db.run([&](Connection&) { second = std::this_thread::get_id(); });
        co_await std::move(slow);
        co_await std::move(fast);
        resumedOn = QThread::currentThread();
    };
    awaitTask(both());

    QCOMPARE(first, second);
    QVERIFY(first != std::this_thread::get_id());
    QCOMPARE(resumedOn, qApp->thread());
    QVERIFY2(ticks >= 5, "the event loop waited for the worker"); // ~30 ticks in 150 ms

    const QString mode = awaitTask(db.run([](Connection& c) {
        return QString::fromStdString(c.queryText("PRAGMA journal_mode").value_or(""));
    }));
    QCOMPARE(mode, QStringLiteral("wal"));
}

void TestSqliteDatabase::transactionIsAllOrNothing() {
    Database db(newPath(), threeVersions());
    CountWatcher watcher(db);
    // Lets the first count, 0, arrive before the transactions start, so that later entries can
    // come only from them.
    drain(db);

    try {
        awaitTask(db.transaction([](Connection& c) {
            c.execute("INSERT INTO t (a) VALUES ('eins')");
            c.prepare("INSERT INTO t (a) VALUES (?1)").bind(1, "zwei").execute();
            throw std::runtime_error("mittendrin");
        }));
        QFAIL("the failure did not reach the caller");
    } catch (const std::runtime_error& error) {
        QCOMPARE(error.what(), std::string_view("mittendrin"));
    }
    // A statement that fails inside the transaction rolls back the earlier ones as well.
    QVERIFY_THROWS_EXCEPTION(SqliteError, awaitTask(db.transaction([](Connection& c) {
                                 c.execute("INSERT INTO t (a) VALUES ('drei')");
                                 c.execute("INSERT INTO nirgendwo VALUES (1)");
                             })));
    // A run wrongly caused by a rollback would be delivered by now and show up as a second entry.
    drain(db);
    QCOMPARE(watcher.counts, QList<qint64>{0}); // the rollbacks emitted nothing

    // The count is taken inside the transaction, after its three inserts. Had "eins", "zwei" and
    // "drei" survived their rollbacks, it would be 6.
    const qint64 rows = awaitTask(db.transaction([](Connection& c) {
        for (int i = 0; i < 3; ++i)
            c.prepare("INSERT INTO t (a) VALUES (?1)").bind(1, QString::number(i)).execute();
        return countRows(c);
    }));
    QCOMPARE(rows, 3);
    QCOMPARE(watcher.counts, (QList<qint64>{0, 3})); // once, after the commit
    QVERIFY(!watcher.offThread);
}

void TestSqliteDatabase::statementsAreKeptPrepared() {
    Database db(newPath(), threeVersions());
    const bool same = awaitTask(db.run([](Connection& c) {
        Statement& insert = c.prepare("INSERT INTO t (a, b) VALUES (?1, ?2)");
        insert.bind(1, QStringLiteral("Grüße")).bind(2, 3).execute();
        // The same SQL text gives back the same Statement object, so the reference insert now has
        // the new bindings too.
        Statement& again = c.prepare("INSERT INTO t (a, b) VALUES (?1, ?2)");
        // Handed out again without the old bindings: b takes its NOT NULL default… or fails.
        again.bind(1, std::string_view()).bind(2, std::optional<qint64>(5)).execute();
        return &insert == &again;
    }));
    QVERIFY(same);
    const QStringList rows = awaitTask(db.run([](Connection& c) {
        QStringList out;
        // typeof(a) is needed because NULL and empty text could look alike when read as a string.
        Statement& select = c.prepare("SELECT a, b, typeof(a) FROM t ORDER BY rowid");
        while (select.step())
            out << select.string(0) + "/" + QString::number(select.integer(1)) + "/" +
                       select.string(2);
        return out;
    }));
    // The empty text stays text, not NULL; UTF-8 round trips.
    QCOMPARE(rows, (QStringList{"Grüße/3/text", "/5/text"}));
}

void TestSqliteDatabase::liveQueryRunsAgainAfterEachCommittedWrite() {
    Database db(newPath(), threeVersions());
    CountWatcher watcher(db);
    CountWatcher other(db, {"u"});
    drain(db);
    QCOMPARE(watcher.counts, QList<qint64>{0}); // first run on registration
    QCOMPARE(other.counts, QList<qint64>{0});

    awaitTask(db.run([](Connection& c) { c.execute("INSERT INTO t (a) VALUES ('x')"); }));
    // Delivered before the writer resumed.
    QCOMPARE(watcher.counts, (QList<qint64>{0, 1}));

    // Neither statement writes t, so watcher stays silent, while other runs again and finds the
    // one row 'x'.
    awaitTask(db.run([](Connection& c) {
        c.execute("CREATE TABLE u (x)");
        c.execute("INSERT INTO u VALUES (1)");
    }));
    // A statement that writes the table counts even when it matched no row; a read does not.
    awaitTask(db.run([](Connection& c) {
        c.execute("DELETE FROM t WHERE a = 'nichts'");
        countRows(c);
    }));
    // Written through a trigger on another table.
    awaitTask(db.run([](Connection& c) {
        c.execute("CREATE TRIGGER copy AFTER INSERT ON u BEGIN INSERT INTO t (a) VALUES "
                  "(new.x); END");
        c.execute("INSERT INTO u VALUES (2)");
    }));
    // A whole-table delete (which SQLite runs as a truncation) counts too.
    awaitTask(db.run([](Connection& c) { c.execute("DELETE FROM t"); }));
    // Traced: 0 on registration, 1 after 'x', 1 again after the delete without a match, 2 after
    // the trigger's copy, 0 after the whole-table delete. The insert into u alone adds nothing.
    QCOMPARE(watcher.counts, (QList<qint64>{0, 1, 1, 2, 0}));
    // Counts t too, but runs again only after writes to u: the insert, and the trigger's.
    QCOMPARE(other.counts, (QList<qint64>{0, 1, 2}));
    QVERIFY(watcher.errors.isEmpty());
}

void TestSqliteDatabase::liveQueryStopsWhenCancelled() {
    Database db(newPath(), threeVersions());
    // The result can be delivered only through this thread's event loop, which does not run before
    // cancel() below.
    CountWatcher watcher(db);
    // Cancelled while its first run is still on its way: nothing arrives.
    watcher.live.cancel();
    QVERIFY(!watcher.live.isActive());
    awaitTask(db.run([](Connection& c) { c.execute("INSERT INTO t (a) VALUES ('x')"); }));
    drain(db);
    QVERIFY(watcher.counts.isEmpty());

    // A query that fails delivers its error and keeps running.
    int failures = 0;
    // Declared before the live query, like failures, so both outlive the callbacks that refer to
    // them.
    QList<qint64> values;
    LiveQuery flaky = db.watch<qint64>(
        {"t"},
        [](Connection& c) {
            const qint64 rows = countRows(c);
            // Reached after 'y': the table already holds 'x' from the cancelled part above, so the
            // first run sees 1 row and the second sees 2.
            if (rows == 2)
                throw std::runtime_error("zwei");
            return rows;
        },
        [&](qint64 rows) { values << rows; }, [&](std::exception_ptr) { ++failures; });
    awaitTask(db.run([](Connection& c) { c.execute("INSERT INTO t (a) VALUES ('y')"); }));
    awaitTask(db.run([](Connection& c) { c.execute("INSERT INTO t (a) VALUES ('z')"); }));
    // The run between 1 and 3 threw, so it appears as the one failure and not as a value.
    QCOMPARE(values, (QList<qint64>{1, 3}));
    QCOMPARE(failures, 1);
}

// Each entry gives the statements that build the old file, the columns expected after opening, and
// the rows as a|b|c, where a NULL reads as empty text.
void TestSqliteDatabase::migrationStepsByStoredVersion_data() {
    QTest::addColumn<QStringList>("fixture");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("rows");

    // No fixture means no file at all, so the create list runs instead of the steps.
    QTest::newRow("new file") << QStringList{} << QStringList{"a", "b", "c"} << QStringList{};
    // Step 2 fills b with its default 7 and step 3 adds c as NULL, hence "alt|7|".
    QTest::newRow("version 1") << QStringList{"CREATE TABLE t (a TEXT)",
                                              "INSERT INTO t VALUES ('alt')",
                                              "PRAGMA user_version = 1"}
                               << QStringList{"a", "b", "c"} << QStringList{"alt|7|"};
    // Only step 3 may run: b keeps its 2, and step 2 would fail on the existing column.
    QTest::newRow("version 2") << QStringList{"CREATE TABLE t (a TEXT, b INTEGER)",
                                              "INSERT INTO t VALUES ('alt', 2)",
                                              "PRAGMA user_version = 2"}
                               << QStringList{"a", "b", "c"} << QStringList{"alt|2|"};
    // Current: nothing runs (step 3 would fail on the existing column).
    QTest::newRow("version 3") << QStringList{"CREATE TABLE t (a TEXT, c TEXT, b INTEGER)",
                                              "PRAGMA user_version = 3"}
                               << QStringList{"a", "c", "b"} << QStringList{};
}

void TestSqliteDatabase::migrationStepsByStoredVersion() {
    QFETCH(QStringList, fixture);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, rows);

    const QString path = newPath();
    if (!fixture.isEmpty()) {
        // SQLite creates a missing file but not a missing folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFixture(path, fixture);
    }
    Database db(path, threeVersions());
    QCOMPARE(columnsOf(db, "t"), columns);
    // Holds for the new file too, which reached version 3 without running a step.
    QCOMPARE(storedVersion(db), 3);
    const QStringList stored = awaitTask(db.run([](Connection& c) {
        QStringList out;
        Statement& select = c.prepare("SELECT a, b, c FROM t");
        while (select.step())
            out << select.string(0) + "|" + select.string(1) + "|" + select.string(2);
        return out;
    }));
    QCOMPARE(stored, rows);
}

void TestSqliteDatabase::failedMigrationLeavesTheFileAsItWas() {
    // A version-1 file that already has column c (say, written by a tool): step 2 adds b, step 3
    // fails. Nothing of step 2 and no version may stay behind.
    const QString path = newPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFixture(path, {"CREATE TABLE t (a TEXT, c TEXT)", "PRAGMA user_version = 1"});
    {
        Database db(path, threeVersions());
        // The second round shows that work handed in after the failure gets the same error instead
        // of a half-migrated file. The message names c; had step 2 been kept and run again, it
        // would name b.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                awaitTask(db.run([](Connection&) {}));
                QFAIL("the migration did not fail");
            } catch (const SqliteError& error) {
                QVERIFY2(QString(error.what()).contains("duplicate column name: c"), error.what());
            }
        }
    }
    // A schema at version 1 without statements has nothing to run on this file, so what it shows
    // is what the failed migration left behind.
    Schema plain{.version = 1, .create = {}, .steps = {}};
    Database reopened(path, plain);
    QCOMPARE(columnsOf(reopened, "t"), (QStringList{"a", "c"}));
    QCOMPARE(storedVersion(reopened), 1);
}

void TestSqliteDatabase::newerFileIsRefusedAndLeftUntouched_data() {
    QTest::addColumn<QString>("journal");
    // Switching such a file to WAL rewrites its header, so the version has to be checked before
    // the journal mode is set. The WAL case covers a file that already has the mode.
    QTest::newRow("rollback journal") << "delete";
    QTest::newRow("WAL") << "wal";
}

void TestSqliteDatabase::newerFileIsRefusedAndLeftUntouched() {
    QFETCH(QString, journal);

    const QString path = newPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Version 4 is one above what threeVersions() knows.
    writeFixture(path, {"PRAGMA journal_mode = " + journal, "CREATE TABLE t (a TEXT, z BLOB)",
                        "INSERT INTO t VALUES ('neu', x'00')", "PRAGMA user_version = 4"});
    const QByteArray before = fileBytes(path);
    QVERIFY(!before.isEmpty());
    {
        Database db(path, threeVersions());
        CountWatcher watcher(db);
        try {
            awaitTask(db.run([](Connection& c) { c.execute("DELETE FROM t"); }));
            QFAIL("the newer file was opened");
        } catch (const SchemaTooNewError& error) {
            QCOMPARE(error.storedVersion(), 4);
            QCOMPARE(error.knownVersion(), 3);
            QVERIFY2(QString::fromUtf8(error.what()).contains("neueren Version"), error.what());
        }
        // The watch was registered before the delete, so its error was delivered first and no
        // drain is needed. The refused delete does not make it run again.
        QCOMPARE(watcher.errors.size(), 1);
        QVERIFY(watcher.counts.isEmpty());
    }
    // Compared after the block, when the database is closed and anything it still had to write
    // would be in the file.
    QCOMPARE(fileBytes(path), before);
}

void TestSqliteDatabase::openFailureFailsEveryStatementAndWatch() {
    // The parent "folder" is a file: neither it nor the database can be made.
    const QString blocker = dir_.filePath("blocker");
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Database db(blocker + "/file.sqlite", threeVersions());
    CountWatcher watcher(db);
    // Asked twice because the failure has to meet each piece of work, not just the first. The
    // watch, by contrast, reports it once.
    QVERIFY_THROWS_EXCEPTION(SqliteError, awaitTask(db.run([](Connection&) {})));
    QVERIFY_THROWS_EXCEPTION(SqliteError, awaitTask(db.run([](Connection&) {})));
    QCOMPARE(watcher.errors.size(), 1);
    QVERIFY2(watcher.errors.first().contains("unable to open"), qPrintable(watcher.errors.first()));
}

void TestSqliteDatabase::queuedWritesFinishWhenTheDatabaseGoes() {
    const QString path = newPath();
    {
        Database db(path, threeVersions());
        // The returned task is dropped at the end of each round, which must not cancel the insert.
        // i is captured by value, since the worker may run after the loop has moved on.
        for (int i = 0; i < 50; ++i) {
            // Handed in, never awaited.
            auto started = db.run([i](Connection& c) {
                c.prepare("INSERT INTO t (a) VALUES (?1)").bind(1, i).execute();
            });
        }
    }
    Database reopened(path, threeVersions());
    // The first database is gone here, so its destructor has to have worked off the whole queue: a
    // missing insert would give fewer than 50.
    QCOMPARE(awaitTask(reopened.run(countRows)), 50);
}

// An application object with an event loop is enough here; nothing needs a display.
QTEST_GUILESS_MAIN(TestSqliteDatabase)
#include "tst_sqlite_database.moc"
