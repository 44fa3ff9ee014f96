/*
 * Translates recipe operations into requests on one backend table and turns the answers back into
 * recipes. Reads and writes that yield a recipe build it from the row the backend returns, not
 * from the argument, so callers see the stored values. An update differs from an insert by its id
 * filter and by a timestamp taken from the injected clock.
 */
#include "data/repositories/recipe_repository.h"

#include "data/models/row_list.h"
#include "supabase/supabase_client.h"

#include <nlohmann/json.hpp>
#include <QLocale>

namespace zestrel {

// Calling an empty std::function throws, so a missing clock is replaced by the system's here and
// updateRecipe can call now_ unchecked.
RecipeRepository::RecipeRepository(supabase::SupabaseClient& client, Clock now)
    : client_(&client)
    , now_(now ? std::move(now) : Clock([] { return QDateTime::currentDateTime(); })) {}

// A time in another zone is converted to the device's zone first. The C locale keeps the digits
// plain whatever language the user has set. Five milliseconds past 14:07:09 gives
// "2024-03-05T14:07:09.005".
QString RecipeRepository::localTimestamp(const QDateTime& time) {
    // The backend keeps microseconds; the device's clock has milliseconds, so they are never
    // anything but zero and never written.
    return QLocale::c().toString(time.toLocalTime(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

QCoro::Task<QList<Recipe>> RecipeRepository::fetchRecipes(QString familyId) const {
    const QByteArray rows = co_await client_->from(table)
                                .select(QStringLiteral("*"))
                                .eq(QStringLiteral("family_id"), familyId)
                                .order(QStringLiteral("created_at"), false, false)
                                .executeText();
    co_return fromJsonText<Recipe>(rows);
}

QCoro::Task<Recipe> RecipeRepository::fetchRecipe(QString id) const {
    const Json row = co_await client_->from(table)
                         .select(QStringLiteral("*"))
                         .eq(QStringLiteral("id"), id)
                         .single()
                         .execute();
    co_return Recipe::fromJson(row);
}

QCoro::Task<Recipe> RecipeRepository::createRecipe(Recipe recipe) const {
    const Json row = co_await client_->from(table)
                         .insert(recipe.toInsertJson())
                         .select(QStringLiteral("*"))
                         .single()
                         .execute();
    co_return Recipe::fromJson(row);
}

QCoro::Task<Recipe> RecipeRepository::updateRecipe(QString id, Recipe recipe) const {
    Json body = recipe.toInsertJson();
    // Added on top of the insert body, which carries no timestamps.
    body["updated_at"] = localTimestamp(now_()).toStdString();
    const Json row = co_await client_->from(table)
                         .update(std::move(body))
                         .eq(QStringLiteral("id"), id)
                         .select(QStringLiteral("*"))
                         .single()
                         .execute();
    co_return Recipe::fromJson(row);
}

QCoro::Task<void> RecipeRepository::deleteRecipe(QString id) const {
    co_await client_->from(table).remove().eq(QStringLiteral("id"), id).execute();
}

} // namespace zestrel
