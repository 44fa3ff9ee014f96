#pragma once

#include "data/local/app_database.h"
#include "data/models/recipe.h"
#include "data/repositories/favorites_repository.h"
#include "data/repositories/recipe_repository.h"
#include "data/repositories/recipe_sync_service.h"
#include "state/providers.h"

#include <memory>
#include <QList>
#include <QSet>
#include <QString>

namespace zestrel {

// Repositories of the run's backend client (supabaseClientProvider).
extern const state::Provider<RecipeRepository> recipeRepositoryProvider;
extern const state::Provider<FavoritesRepository> favoritesRepositoryProvider;

// The signed-in user's favourite recipe ids. Kept fresh by invalidation after each toggle.
extern const state::FutureProvider<QSet<QString>> favoriteIdsProvider;
// One recipe, always from the backend.
extern const state::FutureProviderFamily<Recipe, QString> recipeDetailProvider;

// The local recipe cache of the run. Like supabaseClientProvider it has nothing to make: the
// run hands it over at start (runServices), tests their own file. Reading it from a container
// without one throws std::logic_error.
extern const state::Provider<std::shared_ptr<AppDatabase>> appDatabaseProvider;

// The one synchronisation of the cache with the backend; unsubscribes when disposed.
extern const state::Provider<std::shared_ptr<RecipeSyncService>> recipeSyncServiceProvider;

// The active family's recipes from the cache. Each build starts a full sync (not awaited) and
// keeps the family's realtime channel; the list follows every committed write to the cache.
// Without an active family: one empty list.
extern const state::StreamProvider<QList<Recipe>> recipeListProvider;

} // namespace zestrel
