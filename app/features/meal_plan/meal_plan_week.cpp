/*
 * Narrows the family's meal plan to one week and joins its entries with their recipes. The list
 * from weekEntries is the input that weekDays and weekShoppingRows expect, and both find recipes
 * through the map built by recipeMap. The functions keep no state between calls.
 */
#include "features/meal_plan/meal_plan_week.h"

#include "features/meal_plan/meal_plan_dates.h"

namespace zestrel {

// If two recipes share an id, the later one replaces the earlier, since QHash::insert overwrites.
RecipeMap recipeMap(const QList<Recipe>& recipes) {
    RecipeMap map;
    map.reserve(recipes.size());
    for (const Recipe& recipe : recipes)
        map.insert(recipe.id(), recipe);
    return map;
}

QDateTime weekEnd(const QDateTime& weekStart) {
    return addCalendarDays(weekStart, 6);
}

QList<MealPlanEntry> weekEntries(const QList<MealPlanEntry>& entries, const QDateTime& weekStart) {
    const QDateTime end = weekEnd(weekStart);
    QList<MealPlanEntry> inWeek;
    for (const MealPlanEntry& entry : entries)
        if (entry.planDate() >= weekStart && entry.planDate() <= end)
            inWeek.append(entry);
    return inWeek;
}

std::array<PlanDay, 7> weekDays(const QList<MealPlanEntry>& weekEntries, const QDateTime& weekStart,
                                const RecipeMap& recipes) {
    std::array<PlanDay, 7> days;
    for (int i = 0; i < 7; ++i)
        days[std::size_t(i)].date = addCalendarDays(weekStart, i);
    for (const MealPlanEntry& entry : weekEntries) {
        // The difference in calendar dates is the index of the day: an entry on Wednesday is 2
        // days after Monday and lands in days[2].
        const qint64 offset = weekStart.date().daysTo(dateOnly(entry.planDate()).date());
        // Guards the array access below, as callers may pass entries from outside the week.
        if (offset < 0 || offset > 6)
            continue;
        const auto recipe = recipes.constFind(entry.recipeId());
        // An entry without a known recipe is kept with an empty optional, so it still shows up on
        // its day.
        days[std::size_t(offset)].meals.append(
            {entry, recipe == recipes.cend() ? std::nullopt : std::optional<Recipe>(*recipe)});
    }
    return days;
}

QList<SourcedIngredient> weekShoppingRows(const QList<MealPlanEntry>& weekEntries,
                                          const RecipeMap& recipes) {
    QList<SourcedIngredient> rows;
    for (const MealPlanEntry& entry : weekEntries) {
        const auto recipe = recipes.constFind(entry.recipeId());
        if (recipe == recipes.cend())
            continue;
        for (const Ingredient& ingredient : recipe->ingredients())
            rows.append({ingredient, recipe->id()});
    }
    return rows;
}

} // namespace zestrel
