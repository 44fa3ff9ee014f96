#pragma once

#include "core/diff_list_model.h"
#include "features/meal_plan/meal_plan_week.h"

namespace zestrel {

// Planned meals for a view (a day card's, or a week's in day order).
class MealPlanModel final : public DiffListModel<PlannedMeal> {
    Q_OBJECT

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        RecipeIdRole,
        TitleRole,       // "Unbekanntes Rezept" for a recipe the family's list does not hold
        RecipeKnownRole, // only a known recipe can be opened
        PlanDateRole,    // QDate
    };
    Q_ENUM(Role)

    using DiffListModel::DiffListModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    bool sameContent(const PlannedMeal& a, const PlannedMeal& b) const override;
};

} // namespace zestrel
