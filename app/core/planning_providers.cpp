/*
 * Provides the active family's meal plan and shopping list as live streams. Each stream body first
 * awaits the family id and then asks its repository for a watch, which follow() connects to the
 * provider. The body returns right after that; the watch lives on through its callbacks until the
 * provider is rebuilt or disposed.
 */
#include "core/planning_providers.h"

#include "core/providers.h"
#include "core/supabase_client.h"

#include <memory>

namespace zestrel {

using state::Lifetime;
using state::Ref;

namespace {

// Forwards every list of `watch` into the provider; the watch ends with this computation. The
// client is kept with it: the watch refers to it until it has left its channel.
template <typename Record>
void follow(const state::StreamRef<QList<Record>>& ref,
            std::shared_ptr<supabase::SupabaseClient> client,
            std::shared_ptr<ListWatch<Record>> watch) {
    // Registered before listening starts, so the watch can already be cancelled when its first
    // list or error arrives.
    ref.onDispose([client, watch] { watch->cancel(); });
    watch->listen([ref](const QList<Record>& list) { ref.emitValue(list); },
                  [ref](std::exception_ptr error) { ref.emitError(std::move(error)); });
}

} // namespace

const state::Provider<MealPlanRepository> mealPlanRepositoryProvider{
    "mealPlanRepositoryProvider",
    [](Ref ref) { return MealPlanRepository(*ref.watch(supabaseClientProvider)); }};

const state::Provider<ShoppingListRepository> shoppingListRepositoryProvider{
    "shoppingListRepositoryProvider",
    [](Ref ref) { return ShoppingListRepository(*ref.watch(supabaseClientProvider)); }};

const state::StreamProvider<QList<MealPlanEntry>> mealPlanProvider{
    "mealPlanProvider",
    [](state::StreamRef<QList<MealPlanEntry>> ref) -> QCoro::Task<void> {
        // Watched rather than read, so a change of the active family runs this body again with the
        // new id.
        const std::optional<QString> familyId = co_await ref.watchFuture(currentFamilyIdProvider);
        if (!familyId) {
            // Gives watchers a value to show; without it this run would end without having emitted
            // anything.
            ref.emitValue({});
            co_return;
        }
        const MealPlanRepository repository = ref.watch(mealPlanRepositoryProvider);
        follow(ref, ref.watch(supabaseClientProvider), repository.watchEntries(*familyId));
    },
    Lifetime::AutoDispose};

const state::StreamProvider<QList<ShoppingListItem>> shoppingListProvider{
    "shoppingListProvider",
    [](state::StreamRef<QList<ShoppingListItem>> ref) -> QCoro::Task<void> {
        const std::optional<QString> familyId = co_await ref.watchFuture(currentFamilyIdProvider);
        // Same order as for the meal plan: without a family neither repository nor client is
        // touched.
        if (!familyId) {
            ref.emitValue({});
            co_return;
        }
        const ShoppingListRepository repository = ref.watch(shoppingListRepositoryProvider);
        follow(ref, ref.watch(supabaseClientProvider), repository.watchItems(*familyId));
    },
    Lifetime::AutoDispose};

} // namespace zestrel
