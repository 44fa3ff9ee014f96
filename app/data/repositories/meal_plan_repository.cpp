/*
 * Reads and changes meal plan rows through the backend client. Reading only prepares a query and
 * hands it, with the family id, to a live watch; adding and removing are coroutines that each send
 * one request and finish once it has been answered. All of them name the same table, so the watch
 * follows the rows the writes touch.
 */
#include "data/repositories/meal_plan_repository.h"

#include "data/repositories/plan_date_text.h"
#include "data/repositories/signed_in_user.h"
#include "supabase/supabase_client.h"

#include <nlohmann/json.hpp>

namespace zestrel {

namespace {

const QString mealPlanTable = QStringLiteral("meal_plan_entries");

} // namespace

std::shared_ptr<MealPlanWatch> MealPlanRepository::watchEntries(QString familyId) const {
    auto fullFetch = client_->from(mealPlanTable)
                         .select(QStringLiteral("*"))
                         .eq(QStringLiteral("family_id"), familyId);
    return MealPlanWatch::create(*client_, mealPlanTable, std::move(familyId),
                                 std::move(fullFetch));
}

QCoro::Task<void> MealPlanRepository::addEntry(QDateTime date, QString familyId,
                                               QString recipeId) const {
    Json row = Json::object();
    row["family_id"] = familyId.toStdString();
    row["recipe_id"] = recipeId.toStdString();
    // The time of day is dropped here: an entry for 2024-03-05 18:30 is stored as "2024-03-05".
    row["plan_date"] = dateOnly(date).toStdString();
    row["created_by"] = signedInUserId(*client_);
    co_await client_->from(mealPlanTable).insert(std::move(row)).execute();
}

QCoro::Task<void> MealPlanRepository::removeEntry(QString entryId) const {
    co_await client_->from(mealPlanTable).remove().eq(QStringLiteral("id"), entryId).execute();
}

QString MealPlanRepository::dateOnly(const QDateTime& d) {
    return planDateText(d);
}

} // namespace zestrel
