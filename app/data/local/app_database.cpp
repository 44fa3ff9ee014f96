/*
 * Stores recipes in one SQLite table and hands a family's recipes out as a live, sorted list.
 * Writes turn a Recipe into bound columns through writeRow(); reads go through FamilyRows, which
 * encodes each row, compares it with what it saw before and calls readRow() and rowToRecipe() only
 * for new or changed rows. Database work is passed to the database object as callables that own
 * their arguments. The column positions of the SELECT statements are shared by readRow(),
 * encodeRow() and FamilyRows and must change together.
 */
#include "data/local/app_database.h"

#include "data/local/recipe_json.h"
#include "data/models/format_error.h"
#include "data/models/row_value.h"

#include <algorithm>
#include <optional>
#include <QDir>
#include <QHash>
#include <QStandardPaths>
#include <string_view>
#include <vector>

namespace zestrel {

namespace {

using sqlite::Connection;
using sqlite::Statement;

// Version 1 had the first ten columns; each later version added columns at the end, so an
// upgraded file has them in the order of these steps, a new file in the order of the table.
sqlite::Schema cacheSchema() {
    // A new column belongs both in the CREATE statement and in a step under a new version. Since
    // column order differs between new and upgraded files, the statements below name their columns
    // instead of using "*". SQLite adds a NOT NULL column only with a non-null default, which
    // existing rows then show: 4 servings, an empty category list.
    return sqlite::Schema{
        .version = AppDatabase::schemaVersion,
        .create = {"CREATE TABLE IF NOT EXISTS cached_recipes ("
                   "id TEXT NOT NULL PRIMARY KEY, "
                   "family_id TEXT NOT NULL, "
                   "title TEXT NOT NULL, "
                   "ingredients_json TEXT NOT NULL, "
                   "steps_json TEXT NOT NULL, "
                   "photo_path TEXT NULL, "
                   "photo_local_cache_path TEXT NULL, "
                   "categories_json TEXT NOT NULL DEFAULT '[]', "
                   "servings INTEGER NOT NULL DEFAULT 4, "
                   "calories_kcal INTEGER NULL, "
                   "protein_g INTEGER NULL, "
                   "carbs_g INTEGER NULL, "
                   "fat_g INTEGER NULL, "
                   "prep_time_minutes INTEGER NULL, "
                   "created_by TEXT NULL, "
                   "created_at INTEGER NOT NULL, "
                   "updated_at INTEGER NOT NULL)"},
        .steps =
            {
                {2, {"ALTER TABLE cached_recipes ADD COLUMN servings INTEGER NOT NULL DEFAULT 4"}},
                {3,
                 {"ALTER TABLE cached_recipes ADD COLUMN calories_kcal INTEGER NULL",
                  "ALTER TABLE cached_recipes ADD COLUMN protein_g INTEGER NULL",
                  "ALTER TABLE cached_recipes ADD COLUMN carbs_g INTEGER NULL",
                  "ALTER TABLE cached_recipes ADD COLUMN fat_g INTEGER NULL"}},
                {4, {"ALTER TABLE cached_recipes ADD COLUMN prep_time_minutes INTEGER NULL"}},
                {5,
                 {"ALTER TABLE cached_recipes ADD COLUMN categories_json TEXT NOT NULL "
                  "DEFAULT '[]'"}},
            },
    };
}

// Both SELECT statements must list the same columns in the same order, because rows of either are
// read by position, counted from 0: id is 0, created_at 15, updated_at 16.
constexpr const char* selectFamily =
    "SELECT id, family_id, title, ingredients_json, steps_json, photo_path, "
    "photo_local_cache_path, categories_json, servings, calories_kcal, protein_g, carbs_g, fat_g, "
    "prep_time_minutes, created_by, created_at, updated_at FROM cached_recipes "
    "WHERE family_id = ?1";
// The list's order. SQLite sorts whole rows, JSON columns and all, which at 10,000 rows costs
// more than the rest of the reading; FamilyRows makes the same order in memory when it can.
constexpr const char* selectFamilySorted =
    "SELECT id, family_id, title, ingredients_json, steps_json, photo_path, "
    "photo_local_cache_path, categories_json, servings, calories_kcal, protein_g, carbs_g, fat_g, "
    "prep_time_minutes, created_by, created_at, updated_at FROM cached_recipes "
    "WHERE family_id = ?1 ORDER BY created_at DESC, id";

// A conflict on the id updates the row in place, so the same statement serves new and known
// recipes. A column left out of the update list would keep its old value.
constexpr const char* upsertRow =
    "INSERT INTO cached_recipes (id, family_id, title, ingredients_json, steps_json, photo_path, "
    "photo_local_cache_path, categories_json, servings, calories_kcal, protein_g, carbs_g, fat_g, "
    "prep_time_minutes, created_by, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17) "
    "ON CONFLICT (id) DO UPDATE SET family_id = excluded.family_id, title = excluded.title, "
    "ingredients_json = excluded.ingredients_json, steps_json = excluded.steps_json, "
    "photo_path = excluded.photo_path, photo_local_cache_path = excluded.photo_local_cache_path, "
    "categories_json = excluded.categories_json, servings = excluded.servings, "
    "calories_kcal = excluded.calories_kcal, protein_g = excluded.protein_g, "
    "carbs_g = excluded.carbs_g, fat_g = excluded.fat_g, "
    "prep_time_minutes = excluded.prep_time_minutes, created_by = excluded.created_by, "
    "created_at = excluded.created_at, updated_at = excluded.updated_at";

// Whole seconds, rounded toward the past also before 1970.
qint64 wholeSeconds(const QDateTime& instant) {
    const qint64 ms = instant.toMSecsSinceEpoch();
    // Integer division cuts toward zero, so negative values are rounded up in size first: -1500 ms
    // gives -(2499 / 1000) = -2, and -1000 ms gives -(1999 / 1000) = -1. For 1500 ms the result is
    // 1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

void writeRow(Connection& connection, const Recipe& recipe) {
    Statement& insert = connection.prepare(upsertRow);
    // Parameters count from 1, result columns from 0. The JSON parameters are views of texts that
    // live only until the end of this statement, so execute() stays in the same chain. Parameter
    // 7, the local photo path, has no counterpart in a Recipe and is written as null, also over an
    // earlier value.
    insert.bind(1, recipe.id())
        .bind(2, recipe.familyId())
        .bind(3, recipe.title())
        .bind(4, std::string_view(ingredientsJson(recipe.ingredients())))
        .bind(5, std::string_view(stringArrayJson(recipe.steps())))
        .bind(6, recipe.photoPath())
        .bind(7, nullptr)
        .bind(8, std::string_view(stringArrayJson(recipe.categories())))
        .bind(9, recipe.servings())
        .bind(10, recipe.caloriesKcal())
        .bind(11, recipe.proteinG())
        .bind(12, recipe.carbsG())
        .bind(13, recipe.fatG())
        .bind(14, recipe.prepTimeMinutes())
        .bind(15, recipe.createdBy())
        .bind(16, wholeSeconds(recipe.createdAt()))
        .bind(17, wholeSeconds(recipe.updatedAt()))
        .execute();
}

// Keeps SQL NULL apart from an empty text: the first becomes nullopt, the second an empty string.
std::optional<QString> optionalString(const Statement& row, int column) {
    if (row.isNull(column))
        return std::nullopt;
    return row.string(column);
}

std::optional<qint64> optionalInteger(const Statement& row, int column) {
    if (row.isNull(column))
        return std::nullopt;
    return row.integer(column);
}

// Copies the bytes, because SQLite's column text is valid only until the statement steps on or is
// reset.
QByteArray bytes(const Statement& row, int column) {
    const std::string_view text = row.text(column);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Times come back as local time in whole seconds; the milliseconds were dropped when the row was
// written. A column's number here is its place in the SELECT list.
CachedRecipe readRow(const Statement& row) {
    return CachedRecipe{
        .id = row.string(0),
        .familyId = row.string(1),
        .title = row.string(2),
        .ingredientsJson = bytes(row, 3),
        .stepsJson = bytes(row, 4),
        .photoPath = optionalString(row, 5),
        .photoLocalCachePath = optionalString(row, 6),
        .categoriesJson = bytes(row, 7),
        .servings = row.integer(8),
        .caloriesKcal = optionalInteger(row, 9),
        .proteinG = optionalInteger(row, 10),
        .carbsG = optionalInteger(row, 11),
        .fatG = optionalInteger(row, 12),
        .prepTimeMinutes = optionalInteger(row, 13),
        .createdBy = optionalString(row, 14),
        .createdAt = QDateTime::fromSecsSinceEpoch(row.integer(15), Qt::LocalTime),
        .updatedAt = QDateTime::fromSecsSinceEpoch(row.integer(16), Qt::LocalTime),
    };
}

// The values readRow() takes from the current row, each with its length or null flag, so that
// two rows encode alike exactly when readRow() reads them alike. photo_local_cache_path is not
// part of a recipe and left out.
void encodeRow(const Statement& row, QByteArray& out) {
    // The length in front keeps neighbouring texts apart: without it "ab", "c" and "a", "bc" would
    // give the same bytes. The numbers are in the machine's own byte order, which is enough as
    // encodings are only compared in memory.
    const auto text = [&](int column) {
        const std::string_view value = row.text(column);
        const auto size = quint32(value.size());
        out.append(reinterpret_cast<const char*>(&size), sizeof size);
        out.append(value.data(), qsizetype(value.size()));
    };
    const auto integer = [&](int column) {
        const qint64 value = row.integer(column);
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    // Writes 1 for null and nothing after it, or 0 followed by the value, so a null never encodes
    // like a stored 0 or an empty text.
    const auto optional = [&](int column, const auto& read) {
        const bool null = row.isNull(column);
        out.append(char(null));
        if (!null)
            read(column);
    };
    out.resize(0);
    for (int column : {0, 1, 2, 3, 4})
        text(column);
    optional(5, text);
    text(7);
    integer(8);
    for (int column : {9, 10, 11, 12, 13})
        optional(column, integer);
    optional(14, text);
    integer(15);
    integer(16);
}

// A watch's reading of one family. A recipe is made once per stored row: a later run hands out
// the same recipe again while the row reads byte for byte as it did, so a write of one row
// parses one row. Lives on the worker thread.
class FamilyRows {
public:
    explicit FamilyRows(QString familyId)
        : familyId_(std::move(familyId)) {}

    QList<Recipe> read(Connection& connection) {
        // Each reading gets its own number. Rows met during it are stamped with that number, which
        // tells listed entries from stale ones afterwards.
        ++run_;
        // When the in-memory attempt gives up midway, the recipes it has made stay in known_, so
        // the SQL reading that follows reuses them instead of parsing them again.
        std::optional<QList<Recipe>> recipes = readInMemoryOrder(connection);
        if (!recipes)
            recipes = readInSqlOrder(connection);
        // Every listed row has an entry in known_, so equal sizes mean there is nothing to forget.
        // With 3 known rows, one deleted and one added, known_ holds 4 against 3 listed, and the
        // stale entry is swept out.
        if (known_.size() != recipes->size())
            forgetUnlisted();
        return *std::move(recipes);
    }

private:
    // The row's encoding from encodeRow(), the recipe made from it, and the last reading that met
    // the row.
    struct Known {
        QByteArray stored;
        Recipe recipe;
        quint64 run = 0;
    };
    // The sort keys next to the recipe; the id is kept as raw UTF-8 so that it can be compared
    // bytewise.
    struct Listed {
        qint64 createdAt;
        QByteArray id;
        Recipe recipe;
    };

    // ORDER BY created_at DESC, id in memory: the same order while every created_at is an
    // integer and every id text compared as UTF-8 bytes (the BINARY collation of a UTF-8 file).
    // Nothing when a row or the file is otherwise.
    std::optional<QList<Recipe>> readInMemoryOrder(Connection& connection) {
        if (connection.queryText("PRAGMA encoding") != "UTF-8")
            return std::nullopt;
        Statement& select = connection.prepare(selectFamily);
        select.bind(1, familyId_);
        std::vector<Listed> listed;
        listed.reserve(std::size_t(known_.size()));
        try {
            while (select.step()) {
                if (!select.isInteger(15) || !select.isText(0)) {
                    // A SELECT left in the middle of its rows would keep its read open, so the
                    // statement is reset on each early way out, here and in the catch below.
                    select.reset();
                    return std::nullopt;
                }
                const qint64 createdAt = select.integer(15);
                const auto found = recipeOf(select);
                listed.push_back(Listed{createdAt, found.key(), found->recipe});
            }
        } catch (...) {
            select.reset();
            throw;
        }
        std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
            if (a.createdAt != b.createdAt)
                return a.createdAt > b.createdAt;
            // string_view compares chars as unsigned bytes, so "é" (first byte 0xC3) comes after
            // "z" (0x7A), as in SQLite's BINARY order. Ids are unique, so no two rows tie and an
            // unstable sort is enough.
            return std::string_view(a.id.constData(), std::size_t(a.id.size())) <
                   std::string_view(b.id.constData(), std::size_t(b.id.size()));
        });
        QList<Recipe> recipes;
        recipes.reserve(qsizetype(listed.size()));
        for (Listed& row : listed)
            recipes.append(std::move(row.recipe));
        return recipes;
    }

    // The fallback leaves the ordering to SQLite and so copes with values of any storage type. If
    // reading one row throws, the whole reading fails and no partial list is returned.
    QList<Recipe> readInSqlOrder(Connection& connection) {
        Statement& select = connection.prepare(selectFamilySorted);
        select.bind(1, familyId_);
        QList<Recipe> recipes;
        recipes.reserve(known_.size());
        try {
            while (select.step())
                recipes.append(recipeOf(select)->recipe);
        } catch (...) {
            select.reset();
            throw;
        }
        return recipes;
    }

    // Finds or makes the entry for the current row. The iterator is good only until the next call,
    // because an insert may rehash the table; callers copy out what they need at once.
    QHash<QByteArray, Known>::iterator recipeOf(const Statement& row) {
        encodeRow(row, scratch_);
        const std::string_view id = row.text(0);
        // The lookup key only points at the statement's bytes and saves an allocation per row. The
        // key stored below must be a real copy, since those bytes go away with the next step.
        auto found = known_.find(QByteArray::fromRawData(id.data(), qsizetype(id.size())));
        // insert() replaces the entry of a changed row. The recipe is made before insert() runs,
        // so if parsing throws, known_ is unchanged and the next reading tries that row again. The
        // stored encoding shares scratch_'s data until the next row is encoded, when Qt's
        // copy-on-write separates them.
        if (found == known_.end() || found->stored != scratch_)
            found = known_.insert(QByteArray(id.data(), qsizetype(id.size())),
                                  Known{scratch_, AppDatabase::rowToRecipe(readRow(row)), run_});
        found->run = run_;
        return found;
    }

    // Drops entries whose stamp is older than the current reading, that is, rows deleted or moved
    // to another family. erase() returns the next entry, so the loop advances either way.
    void forgetUnlisted() {
        for (auto it = known_.begin(); it != known_.end();)
            it = it->run == run_ ? std::next(it) : known_.erase(it);
    }

    QString familyId_;
    QHash<QByteArray, Known> known_; // by id
    quint64 run_ = 0;
    QByteArray scratch_;
};

} // namespace

// Only puts the path together; neither the directory nor the file is created here.
QString AppDatabase::defaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QString::fromLatin1(fileName));
}

AppDatabase::AppDatabase(QString path)
    : database_(std::move(path), cacheSchema()) {}

AppDatabase::~AppDatabase() = default;

sqlite::LiveQuery
AppDatabase::watchRecipesForFamily(QString familyId, std::function<void(QList<Recipe>)> onList,
                                   std::function<void(std::exception_ptr)> onError) {
    // The reader owns its FamilyRows and is mutable because the known rows must last from one run
    // to the next. Every call makes its own, so two watches on one family share no recipes.
    return database_.watch<QList<Recipe>>(
        {"cached_recipes"},
        [rows = FamilyRows(std::move(familyId))](Connection& connection) mutable {
            return rows.read(connection);
        },
        std::move(onList), std::move(onError));
}

// The recipe is moved into the callable, so the work does not depend on the caller's object.
QCoro::Task<void> AppDatabase::upsertRecipe(Recipe recipe) {
    return database_.run(
        [recipe = std::move(recipe)](Connection& connection) { writeRow(connection, recipe); });
}

// Deleting an id that is not stored changes nothing and is no error.
QCoro::Task<void> AppDatabase::deleteRecipe(QString id) {
    return database_.run([id = std::move(id)](Connection& connection) {
        connection.prepare("DELETE FROM cached_recipes WHERE id = ?1").bind(1, id).execute();
    });
}

QCoro::Task<void> AppDatabase::replaceAllForFamily(QString familyId, QList<Recipe> recipes) {
    // Delete and inserts form one transaction, so a failure halfway does not leave the family with
    // part of its list. An empty list just clears the family. Rows are written under each recipe's
    // own family id, not under `familyId`, and of two recipes with the same id the later one
    // stays.
    return database_.transaction(
        [familyId = std::move(familyId), recipes = std::move(recipes)](Connection& connection) {
            connection.prepare("DELETE FROM cached_recipes WHERE family_id = ?1")
                .bind(1, familyId)
                .execute();
            for (const Recipe& recipe : recipes)
                writeRow(connection, recipe);
        });
}

// Parses the three JSON columns and passes on the rest as it is, except for the local photo path,
// which a Recipe does not carry. This is the costly step FamilyRows avoids for unchanged rows.
Recipe AppDatabase::rowToRecipe(const CachedRecipe& row) {
    return Recipe({
        .id = row.id,
        .familyId = row.familyId,
        .title = row.title,
        .ingredients = ingredientsFromJson(row.ingredientsJson, "ingredients_json"),
        .steps = stringArrayFromJson(row.stepsJson, "steps_json"),
        .photoPath = row.photoPath,
        .categories = stringArrayFromJson(row.categoriesJson, "categories_json"),
        .servings = row.servings,
        .caloriesKcal = row.caloriesKcal,
        .proteinG = row.proteinG,
        .carbsG = row.carbsG,
        .fatG = row.fatG,
        .prepTimeMinutes = row.prepTimeMinutes,
        .createdBy = row.createdBy,
        .createdAt = row.createdAt,
        .updatedAt = row.updatedAt,
    });
}

} // namespace zestrel
