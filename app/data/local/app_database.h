#pragma once

#include "data/local/cached_recipe.h"
#include "data/models/recipe.h"
#include "sqlite/database.h"

#include <exception>
#include <functional>
#include <QCoroTask>
#include <QList>
#include <QString>

namespace zestrel {

// The application's local database: a copy of the recipes of every family the user has opened,
// in the table "cached_recipes", so that the list shows at once and without a connection. Every
// statement runs on the database's worker thread; the file is opened with the first one.
class AppDatabase {
public:
    static constexpr int schemaVersion = 5;
    static constexpr const char* fileName = "quirlo_app.sqlite";

    // The file in the application support directory of the current user.
    static QString defaultPath();

    // `path`: the database file; it and its folder are made when missing.
    explicit AppDatabase(QString path);
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    const QString& path() const { return database_.path(); }

    // The family's recipes, newest first, now and after every committed write to the table.
    // A row that cannot be read delivers a FormatError instead of the list; so does a failure
    // to open the file. Destroying the returned query stops it.
    sqlite::LiveQuery watchRecipesForFamily(QString familyId,
                                            std::function<void(QList<Recipe>)> onList,
                                            std::function<void(std::exception_ptr)> onError);

    // Inserts the recipe's row or overwrites every column of the row with its id.
    QCoro::Task<void> upsertRecipe(Recipe recipe);
    // Deleting a missing id does nothing.
    QCoro::Task<void> deleteRecipe(QString id);
    // In one transaction: the family's rows go, the given recipes come. The watch sees the
    // result once; on any failure the old rows stay.
    QCoro::Task<void> replaceAllForFamily(QString familyId, QList<Recipe> recipes);

    // Reads a row back into a recipe; instants come back at the whole second, in local time.
    // Throws FormatError for JSON columns that are not JSON or have the wrong shape.
    static Recipe rowToRecipe(const CachedRecipe& row);

private:
    sqlite::Database database_;
};

} // namespace zestrel
