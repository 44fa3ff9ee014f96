/*
 * Builds a meal plan entry from one backend row; all four keys are required, so the first missing,
 * null or malformed one throws FormatError and no entry results.
 */
#include "data/models/meal_plan_entry.h"

#include "data/models/row_reader.h"

namespace zestrel {

MealPlanEntry::MealPlanEntry(Fields fields)
    : f_(std::make_shared<const Fields>(std::move(fields))) {}

MealPlanEntry MealPlanEntry::fromJson(const RowValue& row) {
    const RowReader r(row, "MealPlanEntry");
    return MealPlanEntry({
        .id = r.string("id"),
        .familyId = r.string("family_id"),
        .recipeId = r.string("recipe_id"),
        .planDate = r.instant("plan_date"),
    });
}

} // namespace zestrel
