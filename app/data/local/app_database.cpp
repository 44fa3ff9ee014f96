#include "data/local/app_database.h"

#include "data/local/recipe_json.h"
#include "data/models/format_error.h"
#include "data/models/row_value.h"

#include <QDir>
#include <QStandardPaths>

namespace zestrel {

namespace {

using sqlite::Connection;
using sqlite::Statement;

// Version 1 had the first ten columns; each later version added columns at the end, so an
// upgraded file has them in the order of these steps, a new file in the order of the table.
sqlite::Schema cacheSchema() {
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

constexpr const char* selectFamily =
    "SELECT id, family_id, title, ingredients_json, steps_json, photo_path, "
    "photo_local_cache_path, categories_json, servings, calories_kcal, protein_g, carbs_g, fat_g, "
    "prep_time_minutes, created_by, created_at, updated_at FROM cached_recipes "
    "WHERE family_id = ?1 ORDER BY created_at DESC, id";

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
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

void writeRow(Connection& connection, const Recipe& recipe) {
    Statement& insert = connection.prepare(upsertRow);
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

QByteArray bytes(const Statement& row, int column) {
    const std::string_view text = row.text(column);
    return QByteArray(text.data(), qsizetype(text.size()));
}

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

QList<Recipe> readFamily(Connection& connection, const QString& familyId) {
    Statement& select = connection.prepare(selectFamily);
    select.bind(1, familyId);
    QList<Recipe> recipes;
    try {
        while (select.step())
            recipes.append(AppDatabase::rowToRecipe(readRow(select)));
    } catch (...) {
        select.reset();
        throw;
    }
    return recipes;
}

} // namespace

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
    return database_.watch<QList<Recipe>>(
        {"cached_recipes"},
        [familyId = std::move(familyId)](Connection& connection) {
            return readFamily(connection, familyId);
        },
        std::move(onList), std::move(onError));
}

QCoro::Task<void> AppDatabase::upsertRecipe(Recipe recipe) {
    return database_.run(
        [recipe = std::move(recipe)](Connection& connection) { writeRow(connection, recipe); });
}

QCoro::Task<void> AppDatabase::deleteRecipe(QString id) {
    return database_.run([id = std::move(id)](Connection& connection) {
        connection.prepare("DELETE FROM cached_recipes WHERE id = ?1").bind(1, id).execute();
    });
}

QCoro::Task<void> AppDatabase::replaceAllForFamily(QString familyId, QList<Recipe> recipes) {
    return database_.transaction(
        [familyId = std::move(familyId), recipes = std::move(recipes)](Connection& connection) {
            connection.prepare("DELETE FROM cached_recipes WHERE family_id = ?1")
                .bind(1, familyId)
                .execute();
            for (const Recipe& recipe : recipes)
                writeRow(connection, recipe);
        });
}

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
