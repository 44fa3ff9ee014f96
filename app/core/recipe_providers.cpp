/*
 * Wires the recipe data together as providers: the repositories wrap the backend client, the sync
 * service works between backend and local cache, and the recipe list reads only the cache.
 * Computing the list for a family starts a background sync, opens the realtime channel and then
 * runs a live query whose results become the list's values. Favourites and single recipes skip the
 * cache and ask the backend.
 */
#include "core/recipe_providers.h"

#include "core/providers.h"
#include "core/supabase_client.h"

#include <QLoggingCategory>
#include <stdexcept>

namespace zestrel {

using state::Lifetime;
using state::Ref;

namespace {

Q_LOGGING_CATEGORY(syncLog, "zestrel.recipes.sync")

// What the service refers to, kept alive as long as the service.
struct SyncParts {
    // Declaration order matters: members are built from top to bottom and destroyed in reverse, so
    // the service, constructed from the three above it, goes first at teardown.
    std::shared_ptr<supabase::SupabaseClient> client;
    std::shared_ptr<AppDatabase> database;
    RecipeRepository repository;
    RecipeSyncService service;

    SyncParts(std::shared_ptr<supabase::SupabaseClient> c, std::shared_ptr<AppDatabase> db,
              RecipeRepository recipes)
        : client(std::move(c))
        , database(std::move(db))
        , repository(std::move(recipes))
        , service(*client, repository, *database) {}
};

// A sync that nobody waits for: a failure (offline, say) leaves the cache as it was, and the
// list keeps showing it.
QCoro::Task<void> syncInBackground(std::shared_ptr<RecipeSyncService> service, QString familyId) {
    // The caller drops the task, so a failure has to end here. The service pointer is taken by
    // value and lives in the coroutine frame, which keeps the service alive until the sync
    // finishes, even if its provider is disposed meanwhile.
    try {
        co_await service->fullSync(familyId);
    } catch (const std::exception& error) {
        qCInfo(syncLog) << "full sync failed:" << error.what();
    }
}

} // namespace

const state::Provider<RecipeRepository> recipeRepositoryProvider{
    "recipeRepositoryProvider",
    [](Ref ref) { return RecipeRepository(*ref.watch(supabaseClientProvider)); }};

const state::Provider<FavoritesRepository> favoritesRepositoryProvider{
    "favoritesRepositoryProvider",
    [](Ref ref) { return FavoritesRepository(*ref.watch(supabaseClientProvider)); }};

const state::FutureProvider<QSet<QString>> favoriteIdsProvider{
    "favoriteIdsProvider",
    [](Ref ref) -> QCoro::Task<QSet<QString>> {
        const FavoritesRepository repository = ref.watch(favoritesRepositoryProvider);
        co_return co_await repository.fetchFavoriteRecipeIds();
    },
    Lifetime::AutoDispose};

const state::FutureProviderFamily<Recipe, QString> recipeDetailProvider{
    "recipeDetailProvider", [](Ref ref, QString id) -> QCoro::Task<Recipe> {
        const RecipeRepository repository = ref.watch(recipeRepositoryProvider);
        co_return co_await repository.fetchRecipe(std::move(id));
    }};

const state::Provider<std::shared_ptr<AppDatabase>> appDatabaseProvider{
    "appDatabaseProvider", [](Ref) -> std::shared_ptr<AppDatabase> {
        throw std::logic_error("appDatabaseProvider: this container was made without the "
                               "recipe cache (ProviderContainer::Options::overrides)");
    }};

const state::Provider<std::shared_ptr<RecipeSyncService>> recipeSyncServiceProvider{
    "recipeSyncServiceProvider", [](Ref ref) {
        auto parts = std::make_shared<SyncParts>(ref.watch(supabaseClientProvider),
                                                 ref.watch(appDatabaseProvider),
                                                 ref.watch(recipeRepositoryProvider));
        // An aliasing pointer: it points at the service but shares ownership of the whole
        // SyncParts, so client, database and repository last as long as anyone holds the service.
        std::shared_ptr<RecipeSyncService> service(parts, &parts->service);
        ref.onDispose([service] { service->unsubscribe(); });
        return service;
    }};

const state::StreamProvider<QList<Recipe>> recipeListProvider{
    "recipeListProvider",
    [](state::StreamRef<QList<Recipe>> ref) -> QCoro::Task<void> {
        const std::optional<QString> familyId = co_await ref.watchFuture(currentFamilyIdProvider);
        // The empty list gives listeners a value to show, and no sync or subscription is started.
        if (!familyId) {
            ref.emitValue({});
            co_return;
        }
        const auto service = ref.watch(recipeSyncServiceProvider);
        // QCoro tasks start at once and run on when the returned task is dropped, so the cached
        // recipes need not wait for the network.
        syncInBackground(service, *familyId);
        service->subscribeToRealtime(*familyId);
        const auto database = ref.watch(appDatabaseProvider);
        auto live = std::make_shared<sqlite::LiveQuery>(database->watchRecipesForFamily(
            *familyId, [ref](QList<Recipe> list) { ref.emitValue(std::move(list)); },
            [ref](std::exception_ptr error) { ref.emitError(std::move(error)); }));
        // This capture keeps the query alive after the coroutine has returned. Assigning an empty
        // query drops the running one at disposal, even if the callback itself is released later.
        ref.onDispose([live] { *live = sqlite::LiveQuery(); });
    },
    Lifetime::AutoDispose};

} // namespace zestrel
