#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>

namespace zestrel::supabase {
class SupabaseClient;
}

namespace zestrel {

// The signed-in user's favourite recipes in the backend table "recipe_favorites". The user is
// taken from the client's session at each call. One request per operation; catches nothing.
class FavoritesRepository {
public:
    explicit FavoritesRepository(supabase::SupabaseClient& client)
        : client_(&client) {}

    // Empty, without a request, when nobody is signed in.
    QCoro::Task<QSet<QString>> fetchFavoriteRecipeIds() const;
    // Adding one that exists changes nothing. Without a signed-in user both fail with
    // std::runtime_error before anything is sent.
    QCoro::Task<void> addFavorite(QString recipeId) const;
    // Removing one that does not exist is no error.
    QCoro::Task<void> removeFavorite(QString recipeId) const;

private:
    supabase::SupabaseClient* client_;
};

} // namespace zestrel
