/*
 * Switches a recipe's favourite state and turns any exception into a text to show, so callers need
 * no catch of their own.
 */
#include "features/recipes/favorite_toggle.h"

#include "core/error_text.h"
#include "core/recipe_providers.h"

namespace zestrel {

QCoro::Task<std::optional<QString>> toggleFavorite(state::WeakContainer container, QString recipeId,
                                                   bool isFavorite) {
    try {
        state::ProviderContainer* c = container.get();
        // A container that is already gone gives the same empty result as success.
        if (!c)
            co_return std::nullopt;
        const FavoritesRepository favorites = c->read(favoritesRepositoryProvider);
        if (isFavorite)
            co_await favorites.removeFavorite(recipeId);
        else
            co_await favorites.addFavorite(recipeId);
        // Looked up again because the container may have disappeared during the request.
        if (state::ProviderContainer* live = container.get())
            live->invalidate(favoriteIdsProvider);
    } catch (...) {
        co_return QStringLiteral("Fehler: ") + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace zestrel
