/*
 * Reads, adds and removes favourite rows for whoever is signed in at the moment of the call. The
 * fetch treats a missing user as an empty result, while both changes go through requireUserId and
 * fail before a request is built. Returned rows are checked one by one before their ids enter the
 * set, so a single malformed row fails the whole fetch.
 */
#include "data/repositories/favorites_repository.h"

#include "data/models/format_error.h"
#include "data/models/json.h"
#include "supabase/supabase_client.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace zestrel {

namespace {

const QString favoritesTable = QStringLiteral("recipe_favorites");

std::optional<QString> currentUserId(const supabase::SupabaseClient& client) {
    if (const auto user = client.auth().currentUser())
        return user->id;
    return std::nullopt;
}

// The operation name only serves the message, for example "addFavorite needs a signed-in user".
QString requireUserId(const supabase::SupabaseClient& client, const char* operation) {
    const auto userId = currentUserId(client);
    if (!userId)
        throw std::runtime_error(std::string(operation) + " needs a signed-in user");
    return *userId;
}

} // namespace

QCoro::Task<QSet<QString>> FavoritesRepository::fetchFavoriteRecipeIds() const {
    const auto userId = currentUserId(*client_);
    if (!userId)
        co_return QSet<QString>{};
    const Json rows = co_await client_->from(favoritesTable)
                          .select(QStringLiteral("recipe_id"))
                          .eq(QStringLiteral("user_id"), *userId)
                          .execute();
    if (!rows.is_array())
        throw FormatError("recipe_favorites: expected a JSON array of rows, got a value of type " +
                          std::string(rows.type_name()));
    QSet<QString> ids;
    for (const Json& row : rows) {
        const auto id = row.is_object() ? row.find("recipe_id") : row.end();
        // The order of the tests matters: id is dereferenced only once the row is known to be an
        // object that has the key. A row like {"recipe_id": 7} therefore ends in a FormatError
        // that names the column.
        if (!row.is_object() || id == row.end() || !id->is_string())
            throw FormatError("recipe_favorites.recipe_id: expected text");
        ids.insert(QString::fromStdString(id->get<std::string>()));
    }
    co_return ids;
}

QCoro::Task<void> FavoritesRepository::addFavorite(QString recipeId) const {
    const QString userId = requireUserId(*client_, "addFavorite");
    Json body = Json::object();
    body["user_id"] = userId.toStdString();
    body["recipe_id"] = recipeId.toStdString();
    // An upsert rather than an insert, so that marking a favourite twice is not an error.
    co_await client_->from(favoritesTable).upsert(std::move(body)).execute();
}

QCoro::Task<void> FavoritesRepository::removeFavorite(QString recipeId) const {
    const QString userId = requireUserId(*client_, "removeFavorite");
    co_await client_->from(favoritesTable)
        .remove()
        .eq(QStringLiteral("user_id"), userId)
        .eq(QStringLiteral("recipe_id"), recipeId)
        .execute();
}

} // namespace zestrel
