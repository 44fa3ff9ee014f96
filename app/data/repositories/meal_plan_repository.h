#pragma once

#include "data/live/list_watch.h"
#include "data/models/meal_plan_entry.h"

#include <memory>
#include <QCoroTask>
#include <QDateTime>
#include <QString>

namespace zestrel::supabase {
class SupabaseClient;
}

namespace zestrel {

using MealPlanWatch = ListWatch<MealPlanEntry>;

// The family's meal plan, table "meal_plan_entries". Holds no state; one request per change.
// Catches nothing: backend failures and format errors reach the caller.
class MealPlanRepository {
public:
    explicit MealPlanRepository(supabase::SupabaseClient& client)
        : client_(&client) {}

    // All entries of the family, live, in the order the backend returns them; new entries of
    // other members come at the end. Nothing is sent before the watch is listened to.
    std::shared_ptr<MealPlanWatch> watchEntries(QString familyId) const;
    // Plans the recipe on date's calendar day; the signed-in user is the author.
    QCoro::Task<void> addEntry(QDateTime date, QString familyId, QString recipeId) const;
    QCoro::Task<void> removeEntry(QString entryId) const;

    // The "plan_date" text of d's own calendar day: "2024-03-05", "0987-03-05".
    static QString dateOnly(const QDateTime& d);

private:
    supabase::SupabaseClient* client_;
};

} // namespace zestrel
