/*
 * Holds the table that maps each location pattern to the name of its screen.
 */
#include "core/router/app_routes.h"

namespace zestrel {

QList<Route> appRoutes() {
    // A new fixed location directly under "/recipe/" belongs above "/recipe/:id"; placed below it,
    // "/recipe/new" would open as the recipe with the id "new". RecipeFormScreen serves two
    // locations, of which only the edit one carries an id. The login, signup, start and family
    // locations are also spelled out in the access rule, so renaming one means changing both.
    return {
        {QStringLiteral("/login"), QStringLiteral("LoginScreen")},
        {QStringLiteral("/signup"), QStringLiteral("SignupScreen")},
        {QStringLiteral("/family"), QStringLiteral("FamilyChoiceScreen")},
        {QStringLiteral("/family/create"), QStringLiteral("CreateFamilyScreen")},
        {QStringLiteral("/family/join"), QStringLiteral("JoinFamilyScreen")},
        {QStringLiteral("/"), QStringLiteral("RecipeListScreen")},
        // The form pre-fills from the payload when it is a recipe draft.
        {QStringLiteral("/recipe/new"), QStringLiteral("RecipeFormScreen")},
        {QStringLiteral("/recipe/import"), QStringLiteral("RecipeImportScreen")},
        {QStringLiteral("/recipe/:id/edit"), QStringLiteral("RecipeFormScreen")},
        {QStringLiteral("/recipe/:id"), QStringLiteral("RecipeDetailScreen")},
        {QStringLiteral("/settings"), QStringLiteral("SettingsScreen")},
        {QStringLiteral("/shopping-list"), QStringLiteral("ShoppingListScreen")},
        {QStringLiteral("/meal-plan"), QStringLiteral("MealPlanScreen")},
        {QStringLiteral("/admin"), QStringLiteral("AdminScreen")},
        {QStringLiteral("/unit-converter"), QStringLiteral("UnitConverterScreen")},
    };
}

} // namespace zestrel
