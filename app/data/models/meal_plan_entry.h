#pragma once

#include "data/models/json.h"

#include <memory>
#include <QDateTime>
#include <QString>

namespace zestrel {

// A recipe planned on a day, row of the backend table "meal_plan_entries".
class MealPlanEntry {
public:
    struct Fields {
        QString id{};
        QString familyId{};
        QString recipeId{};
        // Local midnight of the planned day.
        QDateTime planDate{};
    };

    explicit MealPlanEntry(Fields fields);

    static MealPlanEntry fromJson(const RowValue& row);

    const QString& id() const { return f_->id; }
    const QString& familyId() const { return f_->familyId; }
    const QString& recipeId() const { return f_->recipeId; }
    const QDateTime& planDate() const { return f_->planDate; }

private:
    // Shared and never changed: copies cost one reference count.
    std::shared_ptr<const Fields> f_;
};

} // namespace zestrel
