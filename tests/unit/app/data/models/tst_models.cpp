/*
 * Checks how rows of JSON become model records and how some records are written back. Table-driven
 * tests take a valid row from a fixture, change one key and pass the row to a record's fromJson;
 * readField then turns the wanted field into a QVariant that can be compared with the table's
 * expectation. Rows are read both as a parsed tree and from raw text, and bad input has to surface
 * as FormatError. Further tests cover timestamp forms, insert bodies, whole result sets, the owner
 * role and version comparison. Each test builds its own row, so the tests do not depend on their
 * order.
 */
#include "data/models/app_version_info.h"
#include "data/models/family.h"
#include "data/models/family_member.h"
#include "data/models/family_membership.h"
#include "data/models/format_error.h"
#include "data/models/meal_plan_entry.h"
#include "data/models/recipe.h"
#include "data/models/row_list.h"
#include "data/models/shopping_list_item.h"

#include <nlohmann/json.hpp>
#include <QFile>
#include <QtTest>

using namespace zestrel;

namespace {

// QFINDTESTDATA searches several places, such as the test's source directory, so the run does not
// hang on the working directory. If nothing is found the open fails, and qFatal ends the whole
// run, since no test that needs the fixture could say anything useful.
QByteArray readFixture(const char* name) {
    QFile file(QFINDTESTDATA(QString("data/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// One valid row per record; the reading table changes one key at a time.
Json baseRow(const QString& record) {
    // Parsed once on first use and then kept. The function returns a copy of the entry, so a test
    // may erase or overwrite keys without changing what the next test gets. A record name that the
    // fixture lacks makes at() throw.
    static const Json rows = Json::parse(readFixture("valid_rows.json"));
    return rows.at(record.toStdString());
}

// No value becomes an invalid QVariant, whereas a present but empty text stays a valid one. That
// keeps "absent" and "empty" apart when the tables compare results.
QVariant optionalValue(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}

// Converts to qlonglong because the tables build their expected integers with that type, so both
// sides of the comparison hold the same one.
QVariant optionalValue(std::optional<qint64> value) {
    return value ? QVariant(qlonglong(*value)) : QVariant();
}

// Flattens each ingredient to "name|amount" so that a list can be compared as plain strings. The
// bar is written even when a side is empty: Salz without an amount gives "Salz|", and an
// ingredient with neither gives "|".
QStringList ingredientTexts(const QList<Ingredient>& ingredients) {
    QStringList texts;
    for (const Ingredient& ingredient : ingredients)
        texts.append(ingredient.name() + u'|' + ingredient.amount());
    return texts;
}

// Reads the row as `record` and returns the field that `key` fills.
QVariant readField(const QString& record, const QString& key, const RowValue& row) {
    // The record is built from the whole row before the key is looked up, so a bad value under any
    // key that fromJson checks throws here, whichever field was asked for.
    if (record == "Recipe") {
        const Recipe r = Recipe::fromJson(row);
        // Keys are the JSON names, not the accessor names. A key that is not listed yields an
        // invalid QVariant, which equals the expectation for an absent optional, so a new table
        // row needs its key listed here too.
        const QHash<QString, QVariant> fields{
            {"id", r.id()},
            {"family_id", r.familyId()},
            {"title", r.title()},
            {"ingredients", ingredientTexts(r.ingredients())},
            {"steps", r.steps()},
            {"photo_path", optionalValue(r.photoPath())},
            {"categories", r.categories()},
            {"servings", qlonglong(r.servings())},
            {"calories_kcal", optionalValue(r.caloriesKcal())},
            {"protein_g", optionalValue(r.proteinG())},
            {"carbs_g", optionalValue(r.carbsG())},
            {"fat_g", optionalValue(r.fatG())},
            {"prep_time_minutes", optionalValue(r.prepTimeMinutes())},
            {"created_by", optionalValue(r.createdBy())},
            {"created_at", r.createdAt()},
            {"updated_at", r.updatedAt()},
        };
        return fields.value(key);
    }
    if (record == "Family") {
        const Family f = Family::fromJson(row);
        const QHash<QString, QVariant> fields{
            {"id", f.id()},
            {"name", f.name()},
            {"invite_code", f.inviteCode()},
            {"created_by", optionalValue(f.createdBy())},
            {"created_at", f.createdAt()},
        };
        return fields.value(key);
    }
    // The display name sits in the embedded "profiles" object, so it is filed under that outer
    // key, the one the tables replace.
    if (record == "FamilyMember") {
        const FamilyMember m = FamilyMember::fromJson(row);
        const QHash<QString, QVariant> fields{
            {"user_id", m.userId()},
            {"role", m.role()},
            {"profiles", optionalValue(m.displayName())},
            {"joined_at", m.joinedAt()},
        };
        return fields.value(key);
    }
    // As with profiles, the family's name is filed under the embedding key "families".
    if (record == "FamilyMembership") {
        const FamilyMembership m = FamilyMembership::fromJson(row);
        const QHash<QString, QVariant> fields{
            {"family_id", m.familyId()},
            {"families", m.familyName()},
            {"role", m.role()},
        };
        return fields.value(key);
    }
    if (record == "MealPlanEntry") {
        const MealPlanEntry e = MealPlanEntry::fromJson(row);
        const QHash<QString, QVariant> fields{
            {"id", e.id()},
            {"family_id", e.familyId()},
            {"recipe_id", e.recipeId()},
            {"plan_date", e.planDate()},
        };
        return fields.value(key);
    }
    if (record == "ShoppingListItem") {
        const ShoppingListItem i = ShoppingListItem::fromJson(row);
        const QHash<QString, QVariant> fields{
            {"id", i.id()},
            {"family_id", i.familyId()},
            {"text", i.text()},
            {"amount", optionalValue(i.amount())},
            {"is_checked", i.isChecked()},
            {"source_recipe_id", optionalValue(i.sourceRecipeId())},
            {"created_at", i.createdAt()},
        };
        return fields.value(key);
    }
    if (record == "AppVersionInfo") {
        const AppVersionInfo v = AppVersionInfo::fromJson(row);
        const QHash<QString, QVariant> fields{
            {"latest_version", v.latestVersion()},
            {"download_url", v.downloadUrl()},
            {"release_notes", optionalValue(v.releaseNotes())},
        };
        return fields.value(key);
    }
    // Reached only when a table names a record without a branch above. qFatal does not return, so
    // no value is needed after it.
    qFatal("unknown record %s", qPrintable(record));
}

// Marks a key to be removed instead of set. The text is not valid JSON, so it can't be mistaken
// for a value that a table row wants to parse.
const QByteArray missing = "<missing>";

// Builds an expected instant in UTC. Seconds and milliseconds default to 0 for texts that leave
// them out.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Builds an expected time in the zone of the machine running the test, so expectations for texts
// without a zone hold wherever it runs.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

} // namespace

// QtTest calls the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per table row.
class TestModels : public QObject {
    Q_OBJECT

private slots:
    void readingRules_data();
    void readingRules();
    void instants_data();
    void instants();
    void realisticRecipeRow();
    void insertBodyWritesNullsAndNoId();
    void ingredientWithoutAmountWritesEmptyAmount();
    void resultSets();
    void ownerRoleIsExact_data();
    void ownerRoleIsExact();
    void versionComparison_data();
    void versionComparison();
};

// Each row puts one value under one key of an otherwise valid row (or removes the key) and
// states what the field reads as, or that the row fails with an error naming the key.
void TestModels::readingRules_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QVariant>("expected");

    // These two helpers keep the column order in one place. It must match the addColumn calls
    // above, because values are streamed into a row by position.
    const auto reads = [](const char* name, const char* record, const char* key,
                          const QByteArray& value, const QVariant& expected) {
        QTest::newRow(name) << record << key << value << false << expected;
    };
    const auto fails = [](const char* name, const char* record, const char* key,
                          const QByteArray& value) {
        QTest::newRow(name) << record << key << value << true << QVariant();
    };
    // An invalid QVariant stands for an optional without a value. The empty list below it is a
    // valid QVariant, so a list field that falls back to its default is told apart from a field
    // that has no value.
    const QVariant absent;
    const QVariant noList = QStringList();

    // Required strings.
    fails("recipe id missing", "Recipe", "id", missing);
    fails("recipe family_id null", "Recipe", "family_id", "null");
    fails("recipe title number", "Recipe", "title", "42");
    // A string wrapped in an array is still refused; the reader does not unwrap single elements.
    fails("recipe title array", "Recipe", "title", R"(["Suppe"])");
    reads("recipe title umlauts", "Recipe", "title", R"("Grünkohl mit Pinkel")",
          QString("Grünkohl mit Pinkel"));
    fails("family invite_code missing", "Family", "invite_code", missing);
    fails("family name number", "Family", "name", "1");
    fails("member user_id null", "FamilyMember", "user_id", "null");
    fails("member role missing", "FamilyMember", "role", missing);
    fails("membership family_id missing", "FamilyMembership", "family_id", missing);
    fails("entry recipe_id missing", "MealPlanEntry", "recipe_id", missing);
    fails("item text null", "ShoppingListItem", "text", "null");
    fails("version download_url missing", "AppVersionInfo", "download_url", missing);
    // An unquoted 1.4 is a JSON number, and numbers are not turned into version text.
    fails("version latest_version number", "AppVersionInfo", "latest_version", "1.4");

    // Optional strings.
    reads("recipe photo_path null", "Recipe", "photo_path", "null", absent);
    reads("recipe photo_path missing", "Recipe", "photo_path", missing, absent);
    reads("recipe photo_path text", "Recipe", "photo_path", R"("f1/r1/photo.png")",
          QString("f1/r1/photo.png"));
    // Only null and a missing key count as absent. A string that is present is kept as a value
    // whatever its length.
    reads("recipe photo_path empty text", "Recipe", "photo_path", R"("")", QString(""));
    fails("recipe photo_path number", "Recipe", "photo_path", "5");
    reads("recipe created_by missing", "Recipe", "created_by", missing, absent);
    // False is not treated like null: an optional field accepts its own type or nothing.
    fails("recipe created_by bool", "Recipe", "created_by", "false");
    reads("family created_by null", "Family", "created_by", "null", absent);
    reads("item amount null", "ShoppingListItem", "amount", "null", absent);
    fails("item amount number", "ShoppingListItem", "amount", "5");
    reads("item source_recipe_id", "ShoppingListItem", "source_recipe_id", R"("r9")",
          QString("r9"));
    reads("version release_notes null", "AppVersionInfo", "release_notes", "null", absent);

    // Integers: JSON integers only.
    reads("servings null is 4", "Recipe", "servings", "null", qlonglong(4));
    reads("servings missing is 4", "Recipe", "servings", missing, qlonglong(4));
    reads("servings 0 stays 0", "Recipe", "servings", "0", qlonglong(0));
    fails("servings true", "Recipe", "servings", "true");
    reads("calories 12", "Recipe", "calories_kcal", "12", qlonglong(12));
    // Integers are not checked for a sensible range, so a negative calorie count is read as it
    // stands.
    reads("calories negative", "Recipe", "calories_kcal", "-3", qlonglong(-3));
    fails("calories 12.5", "Recipe", "calories_kcal", "12.5");
    // A fraction part makes the number a floating-point value in JSON terms, even though 12.0
    // equals a whole number. The type decides, not the value.
    fails("calories 12.0", "Recipe", "calories_kcal", "12.0");
    // The exponent form also parses as floating point. When the row is dumped for the second
    // reader it appears as 100.0, so both readers meet a non-integer.
    fails("calories 1e2", "Recipe", "calories_kcal", "1e2");
    fails("calories text 12", "Recipe", "calories_kcal", R"("12")");
    // This is 2^63, one above the largest qint64. It still fits an unsigned 64-bit integer, so
    // checking only that the JSON value is an integer would let it through and wrap it to a
    // negative number. The next row shows that the largest value itself is accepted.
    fails("calories above 64 bits", "Recipe", "calories_kcal", "9223372036854775808");
    reads("calories 64-bit max", "Recipe", "calories_kcal", "9223372036854775807",
          qlonglong(9223372036854775807));
    reads("calories null", "Recipe", "calories_kcal", "null", absent);
    reads("calories missing", "Recipe", "calories_kcal", missing, absent);
    reads("protein_g", "Recipe", "protein_g", "31", qlonglong(31));
    reads("carbs_g", "Recipe", "carbs_g", "52", qlonglong(52));
    reads("fat_g", "Recipe", "fat_g", "17", qlonglong(17));
    reads("prep_time_minutes", "Recipe", "prep_time_minutes", "45", qlonglong(45));
    fails("prep_time_minutes 1.5", "Recipe", "prep_time_minutes", "1.5");

    // Lists with a default.
    reads("ingredients null", "Recipe", "ingredients", "null", noList);
    reads("ingredients missing", "Recipe", "ingredients", missing, noList);
    reads("steps null", "Recipe", "steps", "null", noList);
    reads("categories null", "Recipe", "categories", "null", noList);
    reads("categories missing", "Recipe", "categories", missing, noList);
    reads("steps keep order", "Recipe", "steps", R"(["Schälen", "Kochen", "Pürieren"])",
          QStringList{"Schälen", "Kochen", "Pürieren"});
    // The reader does not check categories against a set of known names, and it keeps their
    // spelling and case.
    reads("categories outside the fixed list", "Recipe", "categories", R"(["Brunch", "snack"])",
          QStringList{"Brunch", "snack"});
    fails("steps not an array", "Recipe", "steps", R"("Kochen")");
    // One wrong element refuses the whole row; it is neither skipped nor converted. The error must
    // still name the list's key.
    fails("steps element number", "Recipe", "steps", R"(["Kochen", 2])");
    fails("categories element null", "Recipe", "categories", R"(["Snack", null])");
    fails("ingredients object", "Recipe", "ingredients", R"({"name": "Salz"})");
    fails("ingredients element string", "Recipe", "ingredients", R"(["Mehl"])");

    // Ingredients are read leniently, but not any type.
    reads("ingredient without amount", "Recipe", "ingredients", R"([{"name": "Salz"}])",
          QStringList{"Salz|"});
    // A null name and an empty object both pass, with the lacking parts read as empty text. The
    // two entries therefore flatten to "|1 Prise" and "|".
    reads("ingredient null name", "Recipe", "ingredients",
          R"([{"name": null, "amount": "1 Prise"}, {}])", QStringList{"|1 Prise", "|"});
    fails("ingredient name number", "Recipe", "ingredients", R"([{"name": 5, "amount": "1"}])");
    fails("ingredient amount number", "Recipe", "ingredients", R"([{"name": "Ei", "amount": 2}])");

    // Booleans.
    reads("is_checked missing", "ShoppingListItem", "is_checked", missing, false);
    reads("is_checked null", "ShoppingListItem", "is_checked", "null", false);
    reads("is_checked false", "ShoppingListItem", "is_checked", "false", false);
    fails("is_checked text", "ShoppingListItem", "is_checked", R"("true")");
    fails("is_checked 1", "ShoppingListItem", "is_checked", "1");

    // Instants (their text forms have a table of their own).
    fails("created_at missing", "Recipe", "created_at", missing);
    fails("updated_at null", "Recipe", "updated_at", "null");
    fails("created_at garbage", "Recipe", "created_at", R"("gestern")");
    // A number is refused even where it could be taken for a count of seconds; instants must be
    // strings.
    fails("created_at number", "Recipe", "created_at", "1709633472");
    fails("family created_at null", "Family", "created_at", "null");
    // The shape is right but month 13 does not exist, so matching the pattern of digits is not
    // enough.
    fails("member joined_at garbage", "FamilyMember", "joined_at", R"("2024-13-01")");
    fails("entry plan_date number", "MealPlanEntry", "plan_date", "20240305");
    fails("item created_at missing", "ShoppingListItem", "created_at", missing);

    // Embedded rows.
    reads("profiles null", "FamilyMember", "profiles", "null", absent);
    reads("profiles missing", "FamilyMember", "profiles", missing, absent);
    reads("display_name null", "FamilyMember", "profiles", R"({"display_name": null})", absent);
    reads("display_name missing", "FamilyMember", "profiles", "{}", absent);
    fails("profiles text", "FamilyMember", "profiles", R"("Anna")");
    fails("display_name number", "FamilyMember", "profiles", R"({"display_name": 7})");
    reads("families name", "FamilyMembership", "families", R"({"name": "WG Lindenstraße"})",
          QString("WG Lindenstraße"));
    // In contrast to profiles, the embedded family is required, and so is its name. Null, a
    // missing key and an empty object all fail.
    fails("families null", "FamilyMembership", "families", "null");
    fails("families missing", "FamilyMembership", "families", missing);
    fails("families without name", "FamilyMembership", "families", "{}");
    // The embedded row must be a single object; a list holding one object is not accepted in its
    // place.
    fails("families list", "FamilyMembership", "families", R"([{"name": "Berger"}])");
}

void TestModels::readingRules() {
    QFETCH(QString, record);
    QFETCH(QString, key);
    QFETCH(QByteArray, value);
    QFETCH(bool, fails);
    QFETCH(QVariant, expected);

    Json row = baseRow(record);
    // The marker has to be tested before parsing, because Json::parse would throw on it.
    if (value == missing)
        row.erase(key.toStdString());
    else
        row[key.toStdString()] = Json::parse(value.toStdString());

    // The same rules whether the row is a tree node or read in place from the answer's text.
    const JsonDocument document(QByteArray::fromStdString(row.dump()));
    for (const RowValue& source : {RowValue(row), document.root()}) {
        if (!fails) {
            QCOMPARE(readField(record, key, source), expected);
            continue;
        }
        // Only FormatError is caught. Any other exception leaves the test and counts as a failure,
        // so the readers must not let errors of the JSON library through.
        try {
            readField(record, key, source);
            QFAIL("row was accepted");
        } catch (const FormatError& error) {
            const QString message = QString::fromUtf8(error.what());
            // The message must hold both the outer key and the record. For a number under
            // display_name the key tested is "profiles", so an error from inside an embedded row
            // has to carry the enclosing key as well.
            QVERIFY2(message.contains(key), qPrintable(message));
            QVERIFY2(message.contains(record), qPrintable(message));
        }
    }
}

void TestModels::instants_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: the text must be refused

    // Digits beyond milliseconds are cut off: .123456 becomes 123 ms. The row with nine digits
    // shows that this is not rounding, as .987654321 gives 987 and not 988.
    QTest::newRow("microseconds +00:00")
        << "2024-03-05T10:11:12.123456+00:00" << utc(2024, 3, 5, 10, 11, 12, 123);
    QTest::newRow("Z") << "2024-03-05T10:11:12Z" << utc(2024, 3, 5, 10, 11, 12);
    QTest::newRow("+0100") << "2024-03-05T10:11:12+0100" << utc(2024, 3, 5, 9, 11, 12);
    QTest::newRow("+01") << "2024-03-05T10:11:12+01" << utc(2024, 3, 5, 9, 11, 12);
    // A negative offset is added to reach UTC: 10:11:12 plus 5:30 is 15:41:12. The minutes must
    // take the sign of the hours.
    QTest::newRow("-05:30") << "2024-03-05T10:11:12-05:30" << utc(2024, 3, 5, 15, 41, 12);
    // Taking one hour from 00:30 on 5 March gives 23:30 on 4 March, so the date has to move with
    // the time.
    QTest::newRow("offset crosses the date")
        << "2024-03-05T00:30:00+01:00" << utc(2024, 3, 4, 23, 30);
    QTest::newRow("space separator") << "2024-03-05 10:11:12+00" << utc(2024, 3, 5, 10, 11, 12);
    QTest::newRow("no seconds, zone") << "2024-03-05T10:11+02:00" << utc(2024, 3, 5, 8, 11);
    QTest::newRow("nine fraction digits")
        << "2024-03-05T10:11:12.987654321Z" << utc(2024, 3, 5, 10, 11, 12, 987);
    // Fraction digits are read as a fraction of a second, not as a count of milliseconds: .5 is
    // 500 ms, not 5.
    QTest::newRow("one fraction digit, local")
        << "2024-03-05T10:11:12.5" << local(2024, 3, 5, 10, 11, 12, 500);
    QTest::newRow("no zone is local") << "2024-03-05T10:11:12" << local(2024, 3, 5, 10, 11, 12);
    QTest::newRow("no seconds, local") << "2024-03-05T10:11" << local(2024, 3, 5, 10, 11);
    QTest::newRow("bare date is local midnight") << "2024-03-05" << local(2024, 3, 5);
    // The day has 25 hours in zones that leave summer time on it. A bare date must still give that
    // day's own midnight.
    QTest::newRow("bare date on the autumn change") << "2024-10-27" << local(2024, 10, 27);

    // An invalid QDateTime in the expected column tells the test to demand a FormatError.
    const QDateTime refused;
    QTest::newRow("garbage") << "gestern" << refused;
    QTest::newRow("empty") << "" << refused;
    QTest::newRow("German date") << "05.03.2024" << refused;
    QTest::newRow("one-digit month") << "2024-3-05" << refused;
    // Well formed but not in the calendar; it must not roll over to 1 March.
    QTest::newRow("30 February") << "2024-02-30" << refused;
    QTest::newRow("hour 25") << "2024-03-05T25:00:00Z" << refused;
    QTest::newRow("hour only") << "2024-03-05T10" << refused;
    QTest::newRow("empty fraction") << "2024-03-05T10:11:12.Z" << refused;
    QTest::newRow("one-digit offset") << "2024-03-05T10:11:12+1" << refused;
    QTest::newRow("zone name") << "2024-03-05T10:11:12 UTC" << refused;
    QTest::newRow("trailing text") << "2024-03-05T10:11:12Zx" << refused;
}

void TestModels::instants() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);

    // Goes through a full Recipe row, using created_at as the carrier, so the date reading is
    // tested as the models use it.
    Json row = baseRow("Recipe");
    row["created_at"] = text.toStdString();
    if (!expected.isValid()) {
        QVERIFY_THROWS_EXCEPTION(FormatError, Recipe::fromJson(row));
        return;
    }
    const QDateTime read = Recipe::fromJson(row).createdAt();
    // QDateTime equality compares the instant alone, so a local time could equal a UTC one. The
    // time spec is therefore checked separately.
    QCOMPARE(read.timeSpec(), expected.timeSpec());
    QCOMPARE(read, expected);
    QCOMPARE(read.time(), expected.time());
}

void TestModels::realisticRecipeRow() {
    const Recipe recipe = Recipe::fromJson(Json::parse(readFixture("recipe_row.json")));

    QCOMPARE(recipe.id(), "6f1c2a9e-3b7d-4c1e-9a52-0d8e4f6b7a31");
    QCOMPARE(recipe.familyId(), "b2d4e6f8-1a3c-4e5f-8a9b-c0d1e2f3a4b5");
    QCOMPARE(recipe.title(), "Omas Käsespätzle mit Röstzwiebeln");
    QCOMPARE(ingredientTexts(recipe.ingredients()),
             (QStringList{"Mehl|400 g", "Eier|4", "Bergkäse, gerieben|200 g", "Zwiebeln|3", "Salz|",
                          "Muskatnuss|"}));
    QCOMPARE(recipe.steps().size(), 3);
    QVERIFY(recipe.steps().at(0).startsWith("Mehl, Eier und 1 TL Salz zu einem zähen Teig"));
    QCOMPARE(recipe.photoPath().value_or(QString()),
             "b2d4e6f8-1a3c-4e5f-8a9b-c0d1e2f3a4b5/"
             "6f1c2a9e-3b7d-4c1e-9a52-0d8e4f6b7a31/photo.jpg");
    QCOMPARE(recipe.categories(), (QStringList{"Hauptgericht", "Sonstiges"}));
    QCOMPARE(recipe.servings(), qint64(4));
    // The fallback of -1 differs from every expected number here, so an absent value shows up as a
    // failed comparison instead of an access to an empty optional.
    QCOMPARE(recipe.caloriesKcal().value_or(-1), qint64(780));
    QCOMPARE(recipe.proteinG().value_or(-1), qint64(34));
    QCOMPARE(recipe.carbsG().value_or(-1), qint64(82));
    QCOMPARE(recipe.fatG().value_or(-1), qint64(35));
    QCOMPARE(recipe.prepTimeMinutes().value_or(-1), qint64(45));
    QCOMPARE(recipe.createdBy().value_or(QString()), "9c8b7a6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");
    QCOMPARE(recipe.createdAt(), utc(2024, 3, 5, 10, 11, 12, 123));
    // 01:30 +01:00 on the autumn change is 00:30 UTC, whatever the local zone.
    QCOMPARE(recipe.updatedAt(), utc(2024, 10, 27, 0, 30, 0, 500));
    QCOMPARE(recipe.updatedAt().timeSpec(), Qt::UTC);

    // Written back: key order fixed, null amounts written as "", no id, no timestamps.
    QCOMPARE(
        QString::fromStdString(recipe.toInsertJson().dump()),
        QString(R"({"family_id":"b2d4e6f8-1a3c-4e5f-8a9b-c0d1e2f3a4b5",)"
                R"("title":"Omas Käsespätzle mit Röstzwiebeln",)"
                R"("ingredients":[{"name":"Mehl","amount":"400 g"},{"name":"Eier","amount":"4"},)"
                R"({"name":"Bergkäse, gerieben","amount":"200 g"},)"
                R"({"name":"Zwiebeln","amount":"3"},{"name":"Salz","amount":""},)"
                R"({"name":"Muskatnuss","amount":""}],)"
                R"("steps":["Mehl, Eier und 1 TL Salz zu einem zähen Teig schlagen und )"
                R"(20 Minuten ruhen lassen.","Den Teig portionsweise in kochendes Salzwasser )"
                R"(schaben.","Spätzle abwechselnd mit Käse in eine Form schichten und 15 Min. )"
                R"(backen."],)"
                R"("photo_path":"b2d4e6f8-1a3c-4e5f-8a9b-c0d1e2f3a4b5/)"
                R"(6f1c2a9e-3b7d-4c1e-9a52-0d8e4f6b7a31/photo.jpg",)"
                R"("categories":["Hauptgericht","Sonstiges"],"servings":4,"calories_kcal":780,)"
                R"("protein_g":34,"carbs_g":82,"fat_g":35,"prep_time_minutes":45,)"
                R"("created_by":"9c8b7a6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d"})"));
}

void TestModels::insertBodyWritesNullsAndNoId() {
    // Only some fields are set; the lists stay empty and the optionals absent. The id and both
    // timestamps are set but must not appear in the body, which is also why using the current time
    // does not make the result vary.
    const Recipe recipe({
        .id = "r1",
        .familyId = "f1",
        .title = "Pfefferminztee",
        .servings = 1,
        .createdAt = QDateTime::currentDateTime(),
        .updatedAt = QDateTime::currentDateTime(),
    });
    QCOMPARE(QString::fromStdString(recipe.toInsertJson().dump()),
             QString(R"({"family_id":"f1","title":"Pfefferminztee","ingredients":[],"steps":[],)"
                     R"("photo_path":null,"categories":[],"servings":1,"calories_kcal":null,)"
                     R"("protein_g":null,"carbs_g":null,"fat_g":null,"prep_time_minutes":null,)"
                     R"("created_by":null})"));
}

void TestModels::ingredientWithoutAmountWritesEmptyAmount() {
    // Reading turns the missing amount into empty text, and writing puts out the key all the same,
    // so the written object has both keys.
    const Ingredient salt = Ingredient::fromJson(Json::parse(R"({"name": "Salz"})"));
    QCOMPARE(salt.amount(), "");
    QCOMPARE(salt.toJson().dump(), R"({"name":"Salz","amount":""})");
}

void TestModels::resultSets() {
    const Json rows = Json::parse(R"([
        {"id": "m1", "family_id": "f1", "recipe_id": "r1", "plan_date": "2024-03-04"},
        {"id": "m2", "family_id": "f1", "recipe_id": "r2", "plan_date": "2024-03-05"},
        {"id": "m3", "family_id": "f1", "recipe_id": "r1", "plan_date": "2024-03-06"}])");
    const QList<MealPlanEntry> entries = fromJsonList<MealPlanEntry>(rows);
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0).id(), "m1");
    QCOMPARE(entries.at(2).id(), "m3");
    // The plan date has no zone, so it reads as local midnight and stays on the same calendar day
    // for the user.
    QCOMPARE(entries.at(1).planDate(), local(2024, 3, 5));

    QVERIFY(fromJsonList<Recipe>(Json::array()).isEmpty());

    // A result set handed over for good reads the same.
    const QList<MealPlanEntry> consumed = fromJsonList<MealPlanEntry>(Json(rows));
    QCOMPARE(consumed.size(), 3);
    QCOMPARE(consumed.at(2).recipeId(), "r1");
    QCOMPARE(consumed.at(1).recipeId(), "r2");

    // One bad row fails the whole read and is named by its position.
    Json broken = rows;
    // Positions count from 0, so removing the key from the second entry must give a message
    // starting with "row 1: ". The valid rows before and after it do not lead to a partial result.
    broken[1].erase("recipe_id");
    try {
        fromJsonList<MealPlanEntry>(broken);
        QFAIL("a partial list was returned");
    } catch (const FormatError& error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.startsWith("row 1: ") && message.contains("recipe_id"),
                 qPrintable(message));
    }

    // Read in place from the text, the list reads the same and fails the same.
    const QList<MealPlanEntry> fromText =
        fromJsonText<MealPlanEntry>(QByteArray::fromStdString(rows.dump()));
    QCOMPARE(fromText.size(), 3);
    QCOMPARE(fromText.at(1).planDate(), local(2024, 3, 5));
    QCOMPARE(fromText.at(2).id(), "m3");
    QVERIFY(fromJsonText<Recipe>("[]").isEmpty());
    try {
        fromJsonText<MealPlanEntry>(QByteArray::fromStdString(broken.dump()));
        QFAIL("a partial list was returned");
    } catch (const FormatError& error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.startsWith("row 1: ") && message.contains("recipe_id"),
                 qPrintable(message));
    }
    // Covers an empty answer, an element that is no object, a lone object, null, cut-off text, an
    // HTML page and a number too large for a double. Whatever goes wrong, in parsing or in
    // reading, callers see only FormatError.
    for (const QByteArray text : {"", "[42]", R"({"id": "m1"})", "null",
                                  "[{\"id\": ", "<html>Bad Gateway</html>", "[1e999999]"})
        QVERIFY_THROWS_EXCEPTION(FormatError, fromJsonText<MealPlanEntry>(text));

    // Moving hands the rows over, so this has to be the last use of broken. The consuming overload
    // must refuse a bad row just as the copying one does.
    QVERIFY_THROWS_EXCEPTION(FormatError, fromJsonList<MealPlanEntry>(std::move(broken)));
    QVERIFY_THROWS_EXCEPTION(FormatError, fromJsonList<MealPlanEntry>(Json::parse("[42]")));
    // A single row is not taken as a list of one, and null is not taken as an empty list. Only a
    // JSON array counts as a result set.
    QVERIFY_THROWS_EXCEPTION(FormatError, fromJsonList<MealPlanEntry>(rows[0]));
    QVERIFY_THROWS_EXCEPTION(FormatError, fromJsonList<MealPlanEntry>(Json()));
}

void TestModels::ownerRoleIsExact_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("owner");

    // The role is compared as it stands, without folding case or trimming, so just this one
    // spelling grants ownership.
    QTest::newRow("owner") << "owner" << true;
    QTest::newRow("Owner") << "Owner" << false;
    QTest::newRow("OWNER") << "OWNER" << false;
    QTest::newRow("padded") << " owner" << false;
    QTest::newRow("member") << "member" << false;
}

void TestModels::ownerRoleIsExact() {
    QFETCH(QString, role);
    QFETCH(bool, owner);

    Json row = baseRow("FamilyMembership");
    row["role"] = role.toStdString();
    QCOMPARE(FamilyMembership::fromJson(row).isOwner(), owner);
}

void TestModels::versionComparison_data() {
    QTest::addColumn<QString>("published");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");

    // Parts are compared as numbers: 10 is greater than 9, although as text "1.10.0" sorts before
    // "1.9.3".
    QTest::newRow("numeric, not text") << "1.10.0"
                                       << "1.9.3" << true;
    QTest::newRow("older") << "1.9.3"
                           << "1.10.0" << false;
    QTest::newRow("equal") << "1.4.5"
                           << "1.4.5" << false;
    QTest::newRow("missing part is 0") << "1.4"
                                       << "1.4.0" << false;
    QTest::newRow("extra part") << "1.4.0.1"
                                << "1.4.0" << true;
    // The first differing part decides: 2 beats 1, and the 99s after it no longer matter.
    QTest::newRow("shorter own version") << "2"
                                         << "1.99.99" << true;
    // A part that is not purely digits counts as 0 as a whole. Here "0-beta" becomes 0, so both
    // sides are equal and nothing is newer.
    QTest::newRow("suffix counts as 0") << "2.0.0-beta"
                                        << "2.0.0" << false;
    // "1-rc" counts as 0, not as 1, so the installed version compares as 2.0.0 and the published
    // 2.0.1 is newer.
    QTest::newRow("suffixed own part is 0") << "2.0.1"
                                            << "2.0.1-rc" << true;
    // The x becomes 0 and comparison goes on to the next part: 1.0.1 against 1.0.0.
    QTest::newRow("letters count as 0") << "1.x.1"
                                        << "1.0.0" << true;
    QTest::newRow("leading zeros") << "1.05"
                                   << "1.5" << false;
    QTest::newRow("empty published") << ""
                                     << "0.0.1" << false;
}

void TestModels::versionComparison() {
    QFETCH(QString, published);
    QFETCH(QString, current);
    QFETCH(bool, newer);

    // The URL only fills the record; the comparison uses the published version and the argument.
    const AppVersionInfo info({.latestVersion = published, .downloadUrl = "https://example.org"});
    QCOMPARE(info.isNewerThan(current), newer);
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"
