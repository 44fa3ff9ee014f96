#pragma once

#include "data/models/recipe.h"

#include <functional>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

namespace zestrel::supabase {
class SupabaseClient;
}

namespace zestrel {

// The family's recipes in the backend table "recipes". One request per operation; catches
// nothing: backend failures and format errors reach the caller.
class RecipeRepository {
public:
    using Clock = std::function<QDateTime()>;
    // The backend table; the synchronisation reads and follows it too.
    static inline const QString table = QStringLiteral("recipes");

    // `now`: the device's local time, written as "updated_at" by updateRecipe.
    explicit RecipeRepository(supabase::SupabaseClient& client, Clock now = {});

    // Newest first by "created_at".
    QCoro::Task<QList<Recipe>> fetchRecipes(QString familyId) const;
    // Fails with the backend's error when no row matches.
    QCoro::Task<Recipe> fetchRecipe(QString id) const;
    // Id and timestamps of `recipe` are not sent; the result carries the ones the backend gave.
    QCoro::Task<Recipe> createRecipe(Recipe recipe) const;
    // Rewrites every column of the insert body and "updated_at"; id and "created_at" stay.
    QCoro::Task<Recipe> updateRecipe(QString id, Recipe recipe) const;
    QCoro::Task<void> deleteRecipe(QString id) const;

    supabase::SupabaseClient& client() const { return *client_; }

    // "updated_at" as sent: local time without zone, milliseconds always.
    static QString localTimestamp(const QDateTime& time);

private:
    supabase::SupabaseClient* client_;
    Clock now_;
};

} // namespace zestrel
