#pragma once

#include "data/models/meal_plan_entry.h"
#include "data/models/recipe.h"
#include "data/repositories/shopping_list_repository.h"

#include <array>
#include <optional>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace zestrel {

// The title shown for an entry whose recipe the family's recipe list does not hold (any more).
inline const QString unknownRecipeTitle = QStringLiteral("Unbekanntes Rezept");

// The family's recipes by id.
using RecipeMap = QHash<QString, Recipe>;
RecipeMap recipeMap(const QList<Recipe>& recipes);

// One planned entry as a day card shows it.
struct PlannedMeal {
    MealPlanEntry entry;
    // Absent when the recipe is not in the family's recipe list: then it cannot be opened.
    std::optional<Recipe> recipe;

    const QString& id() const { return entry.id(); }
    const QString& title() const { return recipe ? recipe->title() : unknownRecipeTitle; }
};

// One day of the shown week.
struct PlanDay {
    QDateTime date; // local midnight
    QList<PlannedMeal> meals;
};

// The Sunday's local midnight of the week that starts on weekStart (a Monday's midnight).
QDateTime weekEnd(const QDateTime& weekStart);

// The entries planned from weekStart through the week's Sunday, both included, in list order.
QList<MealPlanEntry> weekEntries(const QList<MealPlanEntry>& entries, const QDateTime& weekStart);

// Monday to Sunday, each with the week entries planned on that calendar day (order kept). Days
// are counted in calendar days, so the week stays Monday to Sunday across daylight-saving changes.
std::array<PlanDay, 7> weekDays(const QList<MealPlanEntry>& weekEntries, const QDateTime& weekStart,
                                const RecipeMap& recipes);

// The shopping list rows of the week: the ingredients of each entry's recipe as stored, entry by
// entry, with the recipe as source. A recipe planned twice gives its ingredients twice; entries
// of unknown recipes and recipes without ingredients give nothing.
QList<SourcedIngredient> weekShoppingRows(const QList<MealPlanEntry>& weekEntries,
                                          const RecipeMap& recipes);

} // namespace zestrel
