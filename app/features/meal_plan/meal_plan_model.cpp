/*
 * Exposes planned meals to a view by role and decides when a row's content counts as unchanged.
 */
#include "features/meal_plan/meal_plan_model.h"

namespace zestrel {

QVariant MealPlanModel::data(const QModelIndex& index, int role) const {
    // The list is flat, so an index with a parent is refused along with an invalid one.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PlannedMeal& meal = rowAt(index.row());
    switch (role) {
    case EntryIdRole:
        return meal.entry.id();
    case RecipeIdRole:
        return meal.entry.recipeId();
    case Qt::DisplayRole:
    case TitleRole:
        return meal.title();
    case RecipeKnownRole:
        return meal.recipe.has_value();
    case PlanDateRole:
        return meal.entry.planDate().date();
    default:
        return {};
    }
}

QHash<int, QByteArray> MealPlanModel::roleNames() const {
    return {{EntryIdRole, "entryId"},
            {RecipeIdRole, "recipeId"},
            {TitleRole, "title"},
            {RecipeKnownRole, "recipeKnown"},
            {PlanDateRole, "planDate"}};
}

bool MealPlanModel::sameContent(const PlannedMeal& a, const PlannedMeal& b) const {
    // Covers what the roles show, apart from the entry id. The recipe's presence is compared as
    // well as the title, since a known recipe could bear the placeholder title; dates count by
    // day, as in PlanDateRole.
    return a.recipe.has_value() == b.recipe.has_value() && a.title() == b.title() &&
           a.entry.recipeId() == b.entry.recipeId() &&
           a.entry.planDate().date() == b.entry.planDate().date();
}

} // namespace zestrel
