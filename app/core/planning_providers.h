#pragma once

#include "data/models/meal_plan_entry.h"
#include "data/models/shopping_list_item.h"
#include "data/repositories/meal_plan_repository.h"
#include "data/repositories/shopping_list_repository.h"
#include "state/providers.h"

#include <QList>

namespace zestrel {

// Repositories of the run's backend client (supabaseClientProvider).
extern const state::Provider<MealPlanRepository> mealPlanRepositoryProvider;
extern const state::Provider<ShoppingListRepository> shoppingListRepositoryProvider;

// The active family's whole meal plan / shopping list, live: one watch of the family (a joined
// channel, a fetch, the changes of other members on top). A failed fetch is this provider's
// error. Every rebuild (another family, an invalidation after an own change) leaves the old
// watch's channel before the new one joins; disposed when nobody watches. Without an active
// family: one empty list and no channel.
extern const state::StreamProvider<QList<MealPlanEntry>> mealPlanProvider;
extern const state::StreamProvider<QList<ShoppingListItem>> shoppingListProvider;

} // namespace zestrel
