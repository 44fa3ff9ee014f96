#include "shell/app_routes.h"

#include "core/router/app_router.h"
#include "features/admin/admin_screen.h"
#include "features/auth/login_screen.h"
#include "features/auth/signup_screen.h"
#include "features/converter/unit_converter_screen.h"
#include "features/cook_mode/cook_mode_screen.h"
#include "features/family_onboarding/create_family_screen.h"
#include "features/family_onboarding/family_choice_screen.h"
#include "features/family_onboarding/join_family_screen.h"
#include "features/meal_plan/meal_plan_screen.h"
#include "features/recipes/recipe_detail_screen.h"
#include "features/recipes/recipe_form_screen.h"
#include "features/recipes/recipe_import_screen.h"
#include "features/recipes/recipe_list_screen.h"
#include "features/settings/settings_screen.h"
#include "features/shopping_list/shopping_list_screen.h"
#include "shell/home_placeholder_screen.h"

#include <QPointer>

namespace zestrel {

// A screen still to be built stands in as a PlaceholderScreen under the name of the screen to
// come; it already receives the route's parameters and payload. The real one's line then reads
// route<SettingsScreen>(QStringLiteral("/settings")).
const QList<ScreenRoute>& appRoutes() {
    static const QList<ScreenRoute> routes{
        route<LoginScreen>(QStringLiteral("/login")),
        route<SignupScreen>(QStringLiteral("/signup")),
        route<FamilyChoiceScreen>(QStringLiteral("/family")),
        route<CreateFamilyScreen>(QStringLiteral("/family/create")),
        route<JoinFamilyScreen>(QStringLiteral("/family/join")),
        route<RecipeListScreen>(QStringLiteral("/")),
        // The form is pre-filled when the payload is a RecipeDraftExtra.
        route<RecipeFormScreen>(QStringLiteral("/recipe/new")),
        route<RecipeImportScreen>(QStringLiteral("/recipe/import")),
        route<RecipeFormScreen>(QStringLiteral("/recipe/:id/edit")),
        // Cook mode takes the recipe as shown on the detail screen (a Recipe payload).
        route<CookModeScreen>(QStringLiteral("/recipe/:id/cook")),
        route<RecipeDetailScreen>(QStringLiteral("/recipe/:id")),
        route<SettingsScreen>(QStringLiteral("/settings")),
        route<ShoppingListScreen>(QStringLiteral("/shopping-list")),
        route<MealPlanScreen>(QStringLiteral("/meal-plan")),
        route<AdminScreen>(QStringLiteral("/admin")),
        route<UnitConverterScreen>(QStringLiteral("/unit-converter")),
    };
    return routes;
}

QList<Route> appRouteTable() {
    QList<Route> table;
    for (const ScreenRoute& entry : appRoutes())
        table.append({entry.pattern, entry.screen.name});
    return table;
}

const ScreenType* screenOf(const Page& page) {
    if (page.isError())
        return nullptr;
    for (const ScreenRoute& entry : appRoutes())
        if (entry.pattern == page.pattern)
            return &entry.screen;
    return nullptr;
}

const state::Provider<std::shared_ptr<Router>> routerProvider{
    "routerProvider", [](state::Ref ref) {
        auto router = makeAppRouter(ref.container(), appRouteTable());
        // The container ends every computation while all its cells still exist, but drops the
        // router later: the notifier's subscriptions must close now.
        QPointer<Router> guard(router.get());
        ref.onDispose([guard] {
            if (guard)
                qDeleteAll(guard->findChildren<RouterRefreshNotifier*>(QString(),
                                                                       Qt::FindDirectChildrenOnly));
        });
        return router;
    }};

} // namespace zestrel
