/*
 * Checks the recipe cache on real files in a temporary directory: its schema and upgrades, what a
 * write stores and what a live query delivers. AppDatabase works on a file through tasks and
 * watches, while RawFile opens the same path through the SQLite C interface to prepare old or
 * broken contents or to read back stored columns. Results arrive through the event loop, so a test
 * builds a Watch, then uses awaitTask() for a write or settle() for earlier work, and only then
 * reads the collected lists. Blocks in braces close a connection where the next step needs the
 * finished file.
 */
#include "data/local/app_database.h"
#include "data/models/format_error.h"
#include "sqlite/errors.h"
#include "support/await_task.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace zestrel;
using zestrel::testing::awaitTask;

namespace {

// The file as a second program sees it, through the plain C interface.
class RawFile {
public:
    // Creates the folder first, since SQLite creates a missing file but not the directories above
    // it. A failure here or in the calls below ends the whole test program through qFatal, so
    // callers have no error to check.
    explicit RawFile(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (sqlite3_open(path.toUtf8().constData(), &db_) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(path));
    }
    ~RawFile() { sqlite3_close(db_); }
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    void exec(const QString& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
            qFatal("%s: %s", qPrintable(sql), error);
    }
    // Each row as its columns joined by "|", NULL written as "NULL".
    QStringList rows(const QString& sql) {
        // Only the first statement in sql is compiled and run; exec() is the one to use for
        // several.
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
            qFatal("%s: %s", qPrintable(sql), sqlite3_errmsg(db_));
        QStringList out;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            // The type is asked before the text is fetched, because a NULL column gives a null
            // pointer that would read as an empty string. Written out, NULL and '' stay apart in
            // the comparisons.
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
                columns << (sqlite3_column_type(statement, i) == SQLITE_NULL
                                ? QStringLiteral("NULL")
                                : QString::fromUtf8(reinterpret_cast<const char*>(
                                      sqlite3_column_text(statement, i))));
            out << columns.join(QLatin1Char('|'));
        }
        // A statement left open would keep sqlite3_close() in the destructor from closing the
        // connection.
        sqlite3_finalize(statement);
        return out;
    }
    // The first row with its columns joined, or an empty string if the query gives no row.
    QString value(const QString& sql) { return rows(sql).value(0); }

private:
    sqlite3* db_ = nullptr;
};

// In the order of versionOneTable(). ALTER TABLE adds columns at the end, so the upgrade tests
// expect this list followed by the added names.
const QStringList versionOneColumns{"id",
                                    "family_id",
                                    "title",
                                    "ingredients_json",
                                    "steps_json",
                                    "photo_path",
                                    "photo_local_cache_path",
                                    "created_by",
                                    "created_at",
                                    "updated_at"};

// The table as version 1 had it, without the seven later columns. Its text has to stay fixed even
// when the current schema grows, because the upgrade tests start from it.
QString versionOneTable() {
    return "CREATE TABLE cached_recipes (id TEXT NOT NULL PRIMARY KEY, family_id TEXT NOT NULL, "
           "title TEXT NOT NULL, ingredients_json TEXT NOT NULL, steps_json TEXT NOT NULL, "
           "photo_path TEXT NULL, photo_local_cache_path TEXT NULL, created_by TEXT NULL, "
           "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)";
}

// The text carries its own zone, "Z" or an offset such as "+01:00", and may have milliseconds.
// Without a zone it would be read as local time.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// Fills just the fields that the tests compare or sort by. Both instants come from created, whose
// default is 1709633472 in seconds since 1970; tests that depend on the order pass other dates.
Recipe recipe(const QString& id, const QString& family, const QString& title,
              const char* created = "2024-03-05T10:11:12Z") {
    return Recipe({.id = id,
                   .familyId = family,
                   .title = title,
                   .ingredients = {Ingredient("Mehl", "200 g")},
                   .steps = {"Rühren"},
                   .createdAt = utc(created),
                   .updatedAt = utc(created)});
}

QStringList titles(const QList<Recipe>& recipes) {
    QStringList out;
    for (const Recipe& r : recipes)
        out << r.title();
    return out;
}

// The text of an exception_ptr can only be reached by throwing it again. Something not derived
// from std::exception would leave this function as an exception.
QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Every field of every recipe, one line each.
QStringList dump(const QList<Recipe>& recipes) {
    // Quotes around strings keep an empty one ('') apart from NULL, and a number 0 prints as "0".
    // Without that, setting photo_path to '' or calories_kcal to 0 would not show in a dump.
    const auto optional = [](const auto& value) {
        if (!value)
            return QStringLiteral("NULL");
        // Chosen at compile time, because QString::number() does not accept a QString and the
        // lambda serves both strings and numbers.
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, QString>)
            return "'" + *value + "'";
        else
            return QString::number(*value);
    };
    QStringList out;
    for (const Recipe& r : recipes) {
        QStringList ingredients;
        for (const Ingredient& i : r.ingredients())
            ingredients << i.name() + "=" + i.amount();
        out << QStringList{r.id(),
                           r.familyId(),
                           r.title(),
                           ingredients.join(','),
                           r.steps().join(','),
                           optional(r.photoPath()),
                           r.categories().join(','),
                           QString::number(r.servings()),
                           optional(r.caloriesKcal()),
                           optional(r.proteinG()),
                           optional(r.carbsG()),
                           optional(r.fatG()),
                           optional(r.prepTimeMinutes()),
                           optional(r.createdBy()),
                           r.createdAt().toString(Qt::ISODate),
                           r.updatedAt().toString(Qt::ISODate)}
                   .join('|');
    }
    return out;
}

// Everything one watch delivered.
struct Watch {
    QList<QList<Recipe>> lists;
    QStringList errors;
    // Declared last and so destroyed first, while the two lists that its callbacks write to still
    // exist.
    sqlite::LiveQuery live;

    // Both callbacks capture this, so a Watch has to stay where it was built. Declare it after its
    // database too, so that it goes first.
    Watch(AppDatabase& db, const QString& family) {
        live = db.watchRecipesForFamily(
            family, [this](QList<Recipe> list) { lists << list; },
            [this](std::exception_ptr error) { errors << describe(error); });
    }
};

// Work handed in earlier has been delivered (watch emissions included) once this returns:
// results come back in the order the work was handed in. Rethrows a failure to open the file.
void settle(AppDatabase& db) {
    // The barrier is a watch on family "-", which has no rows in these tests. Its first answer
    // comes after the answers to earlier work, so that one delivery proves the rest has arrived.
    bool done = false;
    std::exception_ptr failure;
    const sqlite::LiveQuery barrier = db.watchRecipesForFamily(
        QStringLiteral("-"), [&](QList<Recipe>) { done = true; },
        [&](std::exception_ptr error) {
            // Kept and rethrown below instead of thrown inside the callback. Setting done here as
            // well spares a failed open the wait of 20 seconds.
            failure = error;
            done = true;
        });
    QVERIFY2(QTest::qWaitFor([&] { return done; }, 20000), "the database did not answer");
    if (failure)
        std::rethrow_exception(failure);
}

// A file that cannot be opened gives the same empty result as an empty file, so a caller that must
// tell them apart checks for existence itself.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestAppDatabase : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Counts up over the whole run, as one test object serves all slots and table rows.
    int files_ = 0;

    // Gives each caller a folder of its own (f1, f2 and so on), so the "-wal" file beside one
    // database never meets another. The folder does not exist yet: RawFile creates it, and a test
    // that starts with AppDatabase relies on that class to do so.
    QString newPath() {
        return dir_.filePath(QStringLiteral("f%1/quirlo_app.sqlite").arg(++files_));
    }

private slots:
    // Must run before a standard path is asked for: test mode moves these paths away from the
    // user's real data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void defaultPathIsInTheApplicationSupportDirectory();
    void newFileHasTheSchemaInOrder();
    void olderFilesGainTheLaterColumns_data();
    void olderFilesGainTheLaterColumns();
    void migrationFailureLeavesTheOldFile();
    void newerFileIsRefusedAndLeftUntouched();
    void upsertWritesEveryColumn();
    void instantsAreWholeSeconds_data();
    void instantsAreWholeSeconds();
    void watchFollowsTheFamilysRows();
    void replaceAllForFamilyIsOneTransaction();
    void badStoredJsonFailsTheWholeList_data();
    void badStoredJsonFailsTheWholeList();
    void watchSeesEveryColumnChange_data();
    void watchSeesEveryColumnChange();
};

// The expected path is put together from the Qt location and the literal file name, so a change to
// either part, which would leave existing caches behind, fails here.
void TestAppDatabase::defaultPathIsInTheApplicationSupportDirectory() {
    QCOMPARE(AppDatabase::defaultPath(),
             QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                 "/quirlo_app.sqlite");
}

void TestAppDatabase::newFileHasTheSchemaInOrder() {
    const QString path = newPath();
    {
        // The constructor alone proves nothing about the file: settle() waits until it has been
        // opened and rethrows a failure. The end of the block then closes the connection before
        // RawFile looks.
        AppDatabase db(path);
        settle(db);
    }
    RawFile file(path);
    QCOMPARE(file.value("PRAGMA user_version"), "5");
    // WAL mode is stored in the file itself, so a second connection reports it as well.
    QCOMPARE(file.value("PRAGMA journal_mode"), "wal");
    // name|type|notnull|default|pk
    QCOMPARE(file.rows("SELECT name, type, \"notnull\", dflt_value, pk "
                       "FROM pragma_table_info('cached_recipes') ORDER BY cid"),
             (QStringList{"id|TEXT|1|NULL|1", "family_id|TEXT|1|NULL|0", "title|TEXT|1|NULL|0",
                          "ingredients_json|TEXT|1|NULL|0", "steps_json|TEXT|1|NULL|0",
                          "photo_path|TEXT|0|NULL|0", "photo_local_cache_path|TEXT|0|NULL|0",
                          "categories_json|TEXT|1|'[]'|0", "servings|INTEGER|1|4|0",
                          "calories_kcal|INTEGER|0|NULL|0", "protein_g|INTEGER|0|NULL|0",
                          "carbs_g|INTEGER|0|NULL|0", "fat_g|INTEGER|0|NULL|0",
                          "prep_time_minutes|INTEGER|0|NULL|0", "created_by|TEXT|0|NULL|0",
                          "created_at|INTEGER|1|NULL|0", "updated_at|INTEGER|1|NULL|0"}));
    // The primary key's own index only.
    QCOMPARE(file.rows("SELECT name FROM sqlite_master WHERE type = 'index'"),
             QStringList{"sqlite_autoindex_cached_recipes_1"});
}

// existing and added together always make up the seven later columns, split where the version
// stood. Version 3, for instance, has servings and the four nutrition columns, so
// prep_time_minutes and categories_json remain to be added.
void TestAppDatabase::olderFilesGainTheLaterColumns_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("existing"); // columns the version added after version 1
    QTest::addColumn<QStringList>("added");

    // In the order the upgrade steps add them, not in the order of a new file, where
    // categories_json stands before servings. The calls to mid() below depend on it.
    const QStringList all{"servings", "calories_kcal",     "protein_g",      "carbs_g",
                          "fat_g",    "prep_time_minutes", "categories_json"};
    QTest::newRow("1") << 1 << QStringList{} << all;
    QTest::newRow("2") << 2 << all.mid(0, 1) << all.mid(1);
    QTest::newRow("3") << 3 << all.mid(0, 5) << all.mid(5);
    QTest::newRow("4") << 4 << all.mid(0, 6) << all.mid(6);
    QTest::newRow("5, nothing to do") << 5 << all << QStringList{};
}

void TestAppDatabase::olderFilesGainTheLaterColumns() {
    QFETCH(int, version);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, added);

    const QString path = newPath();
    {
        RawFile file(path);
        file.exec(versionOneTable());
        const QHash<QString, QString> definitions{
            {"servings", "INTEGER NOT NULL DEFAULT 4"},
            {"calories_kcal", "INTEGER NULL"},
            {"protein_g", "INTEGER NULL"},
            {"carbs_g", "INTEGER NULL"},
            {"fat_g", "INTEGER NULL"},
            {"prep_time_minutes", "INTEGER NULL"},
            {"categories_json", "TEXT NOT NULL DEFAULT '[]'"}};
        // Rebuilds the file of the given version by adding its columns to the version 1 table one
        // by one, which gives them the positions a real upgrade would.
        for (const QString& column : existing)
            file.exec("ALTER TABLE cached_recipes ADD COLUMN " + column + " " +
                      definitions[column]);
        // The row names no later column, so servings and categories must come from the defaults,
        // whether the column was there before or is added by the upgrade.
        file.exec("INSERT INTO cached_recipes (id, family_id, title, ingredients_json, "
                  "steps_json, created_at, updated_at) VALUES ('r1', 'fam', 'Alt', "
                  "'[{\"name\":\"Mehl\",\"amount\":\"1 kg\"}]', '[\"Backen\"]', 1709633472, "
                  "1709633472)");
        // The version number is what tells AppDatabase which steps are still due; without it the
        // file would count as version 0.
        file.exec("PRAGMA user_version = " + QString::number(version));
    }
    AppDatabase db(path);
    Watch watch(db, "fam");
    settle(db);
    QCOMPARE(watch.errors, QStringList{});
    // One list, although an upgrade ran first: the watch delivers only once the file is ready.
    QCOMPARE(watch.lists.size(), 1);
    QCOMPARE(watch.lists[0].size(), 1);
    const Recipe& old = watch.lists[0][0];
    QCOMPARE(old.title(), "Alt");
    QCOMPARE(old.ingredients().size(), 1);
    QCOMPARE(old.ingredients()[0].amount(), "1 kg");
    // The column default 4 and the default '[]' reach the old row, while the columns without a
    // default read as absent.
    QCOMPARE(old.servings(), 4);
    QCOMPARE(old.categories(), QStringList{});
    QVERIFY(!old.caloriesKcal() && !old.proteinG() && !old.carbsG() && !old.fatG() &&
            !old.prepTimeMinutes());

    RawFile file(path);
    QCOMPARE(file.value("PRAGMA user_version"), "5");
    // Upgraded files keep the later columns at the end. Statements that rely on column positions
    // would therefore differ between new and upgraded files, so columns are best named.
    QCOMPARE(file.rows("SELECT name FROM pragma_table_info('cached_recipes') ORDER BY cid"),
             versionOneColumns + existing + added);
}

// Steps for versions 2 and 3 would succeed before the one that adds prep_time_minutes fails. That
// makes the rollback visible: servings and the nutrition columns must be absent afterwards.
void TestAppDatabase::migrationFailureLeavesTheOldFile() {
    // A version-1 file in which a column of a later step exists already, as an interrupted
    // migration that wrote its steps one by one could have left it: the upgrade fails, and
    // none of its steps stays behind, so the file is exactly what it was.
    const QString path = newPath();
    {
        RawFile file(path);
        file.exec(versionOneTable());
        file.exec("ALTER TABLE cached_recipes ADD COLUMN prep_time_minutes INTEGER NULL");
        file.exec("PRAGMA user_version = 1");
    }
    {
        AppDatabase db(path);
        Watch watch(db, "fam");
        // The failure reaches both the barrier in settle(), which rethrows it, and the watch
        // opened before it, which records it once.
        QVERIFY_THROWS_EXCEPTION(sqlite::SqliteError, settle(db));
        QCOMPARE(watch.errors.size(), 1);
        QVERIFY2(watch.errors[0].contains("duplicate column name: prep_time_minutes"),
                 qPrintable(watch.errors[0]));
    }
    RawFile file(path);
    QCOMPARE(file.value("PRAGMA user_version"), "1");
    QCOMPARE(file.rows("SELECT name FROM pragma_table_info('cached_recipes') ORDER BY cid"),
             versionOneColumns + QStringList{"prep_time_minutes"});
}

// The highest known version is 5, so a file marked 6 must be refused by reads and writes alike,
// without changing a byte of it.
void TestAppDatabase::newerFileIsRefusedAndLeftUntouched() {
    const QString path = newPath();
    {
        RawFile file(path);
        file.exec(versionOneTable());
        file.exec("INSERT INTO cached_recipes VALUES ('r1', 'fam', 'Neu', '[]', '[]', NULL, "
                  "NULL, NULL, 1, 1)");
        file.exec("PRAGMA user_version = 6");
    }
    // Read after RawFile has closed and compared after AppDatabase has closed, so neither
    // connection has writes outstanding. Since the journal mode is part of the file header, a mere
    // switch to WAL would show as well.
    const QByteArray before = fileBytes(path);
    {
        AppDatabase db(path);
        Watch watch(db, "fam");
        // No settle() is needed here: the watch was handed in before these writes, so its error
        // has arrived by the time they fail.
        QVERIFY_THROWS_EXCEPTION(sqlite::SchemaTooNewError,
                                 awaitTask(db.upsertRecipe(recipe("r2", "fam", "Zweites"))));
        QVERIFY_THROWS_EXCEPTION(sqlite::SchemaTooNewError,
                                 awaitTask(db.replaceAllForFamily("fam", {})));
        QCOMPARE(watch.lists.size(), 0);
        QCOMPARE(watch.errors.size(), 1);
        QVERIFY2(watch.errors[0].contains("Schema 6"), qPrintable(watch.errors[0]));
    }
    QCOMPARE(fileBytes(path), before);
    // New pages could also sit in the "-wal" file while the main file looks unchanged, so that
    // file has to be missing or empty.
    QVERIFY(!QFile::exists(path + "-wal") || fileBytes(path + "-wal").isEmpty());
}

// Writes a record with all its fields set, then the same id with few of them. The second write
// must reset what the new record leaves out, not keep old values.
void TestAppDatabase::upsertWritesEveryColumn() {
    const QString path = newPath();
    AppDatabase db(path);
    // The 900 ms are dropped on writing, which gives 1709633472; updatedAt is 60 seconds later and
    // gives 1709633532.
    const QDateTime at = utc("2024-03-05T10:11:12.900Z");
    awaitTask(db.upsertRecipe(
        Recipe({.id = "r1",
                .familyId = "fam",
                .title = "Käsespätzle",
                .ingredients = {Ingredient("Käse", "½ Tasse"), Ingredient("Salz \"grob\"", "")},
                .steps = {"Reiben\nund schmelzen", "Servieren 🧀"},
                .photoPath = QString("fam/r1/photo.jpg"),
                .categories = {"Hauptgericht", "Fitness"},
                .servings = 2,
                .caloriesKcal = 640,
                .proteinG = 30,
                .carbsG = 70,
                .fatG = 25,
                .prepTimeMinutes = 45,
                .createdBy = QString("user-1"),
                .createdAt = at,
                .updatedAt = at.addSecs(60)})));
    RawFile file(path);
    const QString columns =
        "id, family_id, title, ingredients_json, steps_json, photo_path, photo_local_cache_path, "
        "categories_json, servings, calories_kcal, protein_g, carbs_g, fat_g, prep_time_minutes, "
        "created_by, created_at, updated_at";
    // The JSON is compact, leaves letters such as "ä" and the emoji as they are, and escapes only
    // the quotes and the line break.
    QCOMPARE(file.value("SELECT " + columns + " FROM cached_recipes"),
             "r1|fam|Käsespätzle|[{\"name\":\"Käse\",\"amount\":\"½ Tasse\"},"
             "{\"name\":\"Salz \\\"grob\\\"\",\"amount\":\"\"}]|"
             "[\"Reiben\\nund schmelzen\",\"Servieren 🧀\"]|fam/r1/photo.jpg|NULL|"
             "[\"Hauptgericht\",\"Fitness\"]|2|640|30|70|25|45|user-1|1709633472|1709633532");

    // Written again: every column follows the record, the cache path goes back to NULL.
    file.exec("UPDATE cached_recipes SET photo_local_cache_path = '/tmp/alt.jpg'");
    awaitTask(db.upsertRecipe(Recipe(
        {.id = "r1", .familyId = "fam2", .title = "Spätzle", .createdAt = at, .updatedAt = at})));
    // family_id follows the record too, and fields not given go back to their defaults: 4
    // servings, "[]" for the lists and NULL for the rest.
    QCOMPARE(file.value("SELECT " + columns + " FROM cached_recipes"),
             "r1|fam2|Spätzle|[]|[]|NULL|NULL|[]|4|NULL|NULL|NULL|NULL|NULL|NULL|1709633472|"
             "1709633472");
    // The second write has to update the row of the same id, not add another.
    QCOMPARE(file.value("SELECT count(*) FROM cached_recipes"), "1");
}

void TestAppDatabase::instantsAreWholeSeconds_data() {
    QTest::addColumn<QDateTime>("written");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDateTime>("read");

    QTest::newRow("fraction dropped")
        << utc("2024-03-05T10:11:12.900Z") << "1709633472" << utc("2024-03-05T10:11:12Z");
    QTest::newRow("same second") << utc("2024-03-05T10:11:12.001Z") << "1709633472"
                                 << utc("2024-03-05T10:11:12Z");
    // 11:11:12.5 at +01:00 is 10:11:12.5 UTC, so the offset counts before the fraction is dropped.
    QTest::newRow("offset") << utc("2024-03-05T11:11:12.500+01:00") << "1709633472"
                            << utc("2024-03-05T10:11:12Z");
    // Half a second before 1970 is -500 ms. Rounding down gives -1, while a plain integer division
    // would cut toward zero and give 0, a later instant.
    QTest::newRow("toward the past before 1970")
        << utc("1969-12-31T23:59:59.500Z") << "-1" << utc("1969-12-31T23:59:59Z");
}

void TestAppDatabase::instantsAreWholeSeconds() {
    QFETCH(QDateTime, written);
    QFETCH(QString, stored);
    QFETCH(QDateTime, read);

    const QString path = newPath();
    AppDatabase db(path);
    Recipe r(
        {.id = "r", .familyId = "fam", .title = "T", .createdAt = written, .updatedAt = written});
    awaitTask(db.upsertRecipe(r));
    // Read straight from the file, so a mistake in writing cannot be hidden by the opposite
    // mistake in reading.
    QCOMPARE(RawFile(path).value("SELECT created_at || '|' || updated_at FROM cached_recipes"),
             stored + "|" + stored);
    Watch watch(db, "fam");
    settle(db);
    QCOMPARE(watch.lists.size(), 1);
    QCOMPARE(watch.lists[0].size(), 1);
    const Recipe& back = watch.lists[0][0];
    QCOMPARE(back.createdAt(), read);
    // QDateTime compares instants whatever their zone, so the check above would pass for UTC as
    // well; the local time spec needs a check of its own.
    QCOMPARE(back.createdAt().timeSpec(), Qt::LocalTime);
    QCOMPARE(back.updatedAt(), read);
}

// Counts the deliveries of one watch: the first reading plus one for each of five writes gives
// six. The write to another family and the delete of a missing id count too, though the list stays
// equal.
void TestAppDatabase::watchFollowsTheFamilysRows() {
    AppDatabase db(newPath());
    Watch family(db, "fam");
    settle(db);
    QCOMPARE(family.lists.size(), 1);
    QVERIFY(family.lists[0].isEmpty()); // a family without rows: one empty list

    awaitTask(db.upsertRecipe(recipe("old", "fam", "Älter", "2024-01-01T00:00:00Z")));
    awaitTask(db.upsertRecipe(recipe("new", "fam", "Neuer", "2024-02-01T00:00:00Z")));
    awaitTask(db.upsertRecipe(recipe("other", "fam2", "Fremd", "2024-03-01T00:00:00Z")));
    awaitTask(db.deleteRecipe("old"));
    awaitTask(db.deleteRecipe("missing"));
    QCOMPARE(family.lists.size(), 6); // once more after each committed write
    QCOMPARE(titles(family.lists[1]), QStringList{"Älter"});
    QCOMPARE(titles(family.lists[2]), (QStringList{"Neuer", "Älter"})); // newest first
    QCOMPARE(titles(family.lists[3]), (QStringList{"Neuer", "Älter"}));
    QCOMPARE(titles(family.lists[4]), QStringList{"Neuer"});
    QVERIFY(family.errors.isEmpty());

    // After cancel() a write still goes to the file, but the count has to stay at six.
    family.live.cancel();
    awaitTask(db.deleteRecipe("new"));
    QCOMPARE(family.lists.size(), 6);
}

void TestAppDatabase::replaceAllForFamilyIsOneTransaction() {
    const QString path = newPath();
    AppDatabase db(path);
    awaitTask(db.replaceAllForFamily(
        "a", {recipe("a1", "a", "A eins"), recipe("a2", "a", "A zwei", "2024-01-01T00:00:00Z")}));
    awaitTask(db.replaceAllForFamily("b", {recipe("b1", "b", "B eins")}));
    Watch a(db, "a");
    Watch b(db, "b");
    settle(db);

    // A row that the file refuses in the middle of the list: nothing of the replace stays.
    RawFile(path).exec("CREATE TRIGGER refuse BEFORE INSERT ON cached_recipes "
                       "WHEN new.title = 'Bruch' BEGIN SELECT RAISE(ABORT, 'kaputt'); END");
    // RAISE(ABORT) undoes only the failing statement. The removed old rows and the inserted a3
    // would remain unless the replace rolls back its whole transaction.
    try {
        awaitTask(
            db.replaceAllForFamily("a", {recipe("a3", "a", "A drei"), recipe("a4", "a", "Bruch"),
                                         recipe("a5", "a", "A fünf")}));
        QFAIL("the refused row did not fail the replace");
    } catch (const sqlite::SqliteError& error) {
        QVERIFY2(QString(error.what()).contains("kaputt"), error.what());
    }
    // Gives a wrong delivery time to arrive; without this wait the two counts below could be read
    // too early and pass.
    settle(db);
    QCOMPARE(a.lists.size(), 1);
    QCOMPARE(b.lists.size(), 1);

    // Passed in the order of their dates (June 2024, the default March 2024, January 2023), which
    // is the order the watch must show. a1 gets a new title, and a2 is not in the list and has to
    // go.
    awaitTask(db.replaceAllForFamily("a", {recipe("a3", "a", "A drei", "2024-06-01T00:00:00Z"),
                                           recipe("a1", "a", "A eins neu"),
                                           recipe("a5", "a", "A fünf", "2023-01-01T00:00:00Z")}));
    QCOMPARE(a.lists.size(), 2); // once, after the commit
    QCOMPARE(titles(a.lists[1]), (QStringList{"A drei", "A eins neu", "A fünf"}));
    // Looks at the last list and not at the count, so it holds whether or not a write to family a
    // runs the watch of b again.
    QCOMPARE(titles(b.lists.last()), QStringList{"B eins"});

    // An empty list is a valid replacement and clears the family; the row of family b has to
    // survive it.
    awaitTask(db.replaceAllForFamily("a", {}));
    QCOMPARE(a.lists.size(), 3);
    QVERIFY(a.lists[2].isEmpty());
    QCOMPARE(titles(b.lists.last()), QStringList{"B eins"});
    QCOMPARE(RawFile(path).value("SELECT group_concat(id) FROM cached_recipes"), "b1");
}

void TestAppDatabase::badStoredJsonFailsTheWholeList_data() {
    QTest::addColumn<QString>("ingredients");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("categories");
    QTest::addColumn<QString>("error"); // empty: reads

    // Missing keys and null are accepted in an ingredient and read as empty strings; a value of
    // the wrong type, such as the name 3 below, is not.
    QTest::newRow("lenient ingredient") << "[{\"name\":\"Mehl\"},{\"amount\":null}]"
                                        << "[]"
                                        << "[]"
                                        << "";
    QTest::newRow("not JSON") << "[{\"name\":"
                              << "[]"
                              << "[]"
                              << "ingredients_json";
    QTest::newRow("not an array") << "{}"
                                  << "[]"
                                  << "[]"
                                  << "expected a JSON array";
    QTest::newRow("ingredient not an object") << "[\"Mehl\"]"
                                              << "[]"
                                              << "[]"
                                              << "element 0 must be an object";
    QTest::newRow("ingredient name a number") << "[{\"name\":3}]"
                                              << "[]"
                                              << "[]"
                                              << "ingredients_json: element 0";
    // Elements are counted from 0: "a" is fine and the number 1 behind it is element 1.
    QTest::newRow("step not a string") << "[]"
                                       << "[\"a\",1]"
                                       << "[]"
                                       << "steps_json: element 1 must be a string";
    QTest::newRow("categories not JSON") << "[]"
                                         << "[]"
                                         << ""
                                         << "categories_json";
}

void TestAppDatabase::badStoredJsonFailsTheWholeList() {
    QFETCH(QString, ingredients);
    QFETCH(QString, steps);
    QFETCH(QString, categories);
    QFETCH(QString, error);

    const QString path = newPath();
    AppDatabase db(path);
    awaitTask(db.upsertRecipe(recipe("good", "fam", "Gut")));
    RawFile file(path);
    // Written past AppDatabase, whose own writes produce well-formed JSON. created_at 1 makes the
    // row the oldest, so it comes last in the list.
    file.exec("INSERT INTO cached_recipes (id, family_id, title, ingredients_json, steps_json, "
              "categories_json, created_at, updated_at) VALUES ('bad', 'fam', 'Schlecht', '" +
              ingredients + "', '" + steps + "', '" + categories + "', 1, 1)");
    Watch watch(db, "fam");
    settle(db);
    if (error.isEmpty()) {
        QCOMPARE(watch.errors, QStringList{});
        QCOMPARE(watch.lists.size(), 1);
        const Recipe& bad = watch.lists[0].last();
        QCOMPARE(bad.ingredients().size(), 2);
        QCOMPARE(bad.ingredients()[0].amount(), "");
        QCOMPARE(bad.ingredients()[1].name(), "");
    } else {
        // The good recipe in the same family is not delivered alone: a shortened list would look
        // like a family that has fewer recipes.
        QCOMPARE(watch.lists.size(), 0); // no partial list
        QCOMPARE(watch.errors.size(), 1);
        QVERIFY2(watch.errors[0].contains(error), qPrintable(watch.errors[0]));
    }
}

// Each entry is the SET part of an UPDATE on row r, which starts as "Brot" from January 2024,
// behind the newer s.
void TestAppDatabase::watchSeesEveryColumnChange_data() {
    QTest::addColumn<QString>("change");

    QTest::newRow("title") << "title = 'Neu'";
    QTest::newRow("ingredient amount")
        << "ingredients_json = '[{\"name\":\"Mehl\",\"amount\":\"300 g\"}]'";
    QTest::newRow("steps") << "steps_json = '[\"Rühren\",\"Backen\"]'";
    QTest::newRow("categories") << "categories_json = '[\"Dessert\"]'";
    QTest::newRow("photo set") << "photo_path = 'fam/r/photo.jpg'";
    QTest::newRow("photo empty, not null") << "photo_path = ''";
    QTest::newRow("servings") << "servings = 6";
    QTest::newRow("calories") << "calories_kcal = 0";
    QTest::newRow("protein") << "protein_g = 1";
    QTest::newRow("carbs") << "carbs_g = 2";
    QTest::newRow("fat") << "fat_g = 3";
    QTest::newRow("preparation time") << "prep_time_minutes = 4";
    QTest::newRow("author") << "created_by = 'user-2'";
    // Makes r newer than s, so the two change places.
    QTest::newRow("created, and so the order") << "created_at = 2000000000";
    QTest::newRow("updated") << "updated_at = updated_at + 1";
    QTest::newRow("another family") << "family_id = 'fam2'";
    QTest::newRow("a new id") << "id = 'r2'";
    // Catches a comparison that looks only at the length, or at a sum that does not depend on the
    // order of the bytes.
    QTest::newRow("two bytes swapped, same length") << "title = 'Brto'";
    // Gives r the same second as s. By bytes "Z" (0x5A) comes before "s" (0x73), while an order
    // that ignores case would put it behind.
    QTest::newRow("same second, the id's bytes decide") << "created_at = 1709633472, id = 'Z'";
    // SQLite keeps text that is no number as text even in an INTEGER column, and sorts it above
    // numbers, so r comes first in descending order.
    QTest::newRow("created as text") << "created_at = 'gestern'";
    // A blob stays a blob in a TEXT column, and 0xff is not valid UTF-8, so the id cannot be
    // compared as ordinary text.
    QTest::newRow("id as bytes") << "id = x'72ff'";
}

// The watch keeps what it read between runs; a row changed in any column that makes up the
// recipe, by any writer, reads as a fresh reading of the file does.
void TestAppDatabase::watchSeesEveryColumnChange() {
    QFETCH(QString, change);

    const QString path = newPath();
    AppDatabase db(path);
    awaitTask(db.upsertRecipe(recipe("r", "fam", "Brot", "2024-01-01T00:00:00Z")));
    awaitTask(db.upsertRecipe(recipe("s", "fam", "Suppe")));
    Watch watch(db, "fam");
    settle(db);
    const QStringList before = dump(watch.lists.last());

    RawFile(path).exec("UPDATE cached_recipes SET " + change + " WHERE id = 'r'");
    awaitTask(db.deleteRecipe("-")); // a write of this connection runs the watch again
    // A second database object has nothing kept from earlier runs, so its watch reads the rows
    // from the file and serves as the measure.
    AppDatabase fresh(path);
    Watch cold(fresh, "fam");
    settle(fresh);
    QCOMPARE(dump(watch.lists.last()), dump(cold.lists.last()));
    // Without this, a change that neither watch noticed would pass as equal.
    QVERIFY(dump(watch.lists.last()) != before);
    QStringList order;
    for (const Recipe& r : watch.lists.last())
        order << r.id();
    // SQLite itself gives the expected order. The cast turns the blob id into text, as the joined
    // list on the other side is text too.
    QCOMPARE(order.join(','),
             RawFile(path).value("SELECT group_concat(CAST(id AS TEXT)) FROM (SELECT id FROM "
                                 "cached_recipes WHERE family_id = 'fam' ORDER BY created_at "
                                 "DESC, id)"));

    // And back as it was.
    RawFile(path).exec("UPDATE cached_recipes SET photo_path = NULL, title = 'Brot'");
    awaitTask(db.deleteRecipe("-"));
    // Compared with a new watch and not with the first dump: the UPDATE has no WHERE, so s is now
    // called "Brot" as well, and columns other than these two keep their changed values.
    Watch cold2(fresh, "fam");
    settle(fresh);
    QCOMPARE(dump(watch.lists.last()), dump(cold2.lists.last()));
}

// Starts a QCoreApplication, so no display is needed, but there is still an event loop for the
// waiting in settle() and awaitTask().
QTEST_GUILESS_MAIN(TestAppDatabase)
#include "tst_app_database.moc"
