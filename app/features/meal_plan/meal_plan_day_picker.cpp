/*
 * Offers a run of calendar days starting today and returns the one chosen. pickDay() shows the
 * sheet and waits, choose() records the day and closes the sheet, and pickDay() then hands back
 * chosen_, still empty if nothing was picked.
 */
#include "features/meal_plan/meal_plan_day_picker.h"

#include "core/ui_service.h"
#include "features/meal_plan/meal_plan_dates.h"

namespace zestrel {

MealPlanDayPicker::MealPlanDayPicker(const QDateTime& now, QObject* parent)
    : QObject(parent) {
    const QDateTime today = dateOnly(now);
    for (int i = 0; i < dayCount; ++i)
        days_.append(addCalendarDays(today, i));
}

QCoro::Task<std::optional<QDateTime>> MealPlanDayPicker::pickDay(std::shared_ptr<UiService> ui,
                                                                 QDateTime now) {
    // Lives in the coroutine frame, so the pointer given to showSheet() holds until the wait ends.
    MealPlanDayPicker picker(now);
    picker.ui_ = ui;
    co_await ui->showSheet(QUrl(QStringLiteral("qrc:/qt/qml/Zestrel/") + QLatin1String(view)),
                           &picker);
    co_return picker.chosen_;
}

QStringList MealPlanDayPicker::labels() const {
    QStringList out;
    for (const QDateTime& day : days_)
        out << dayLabel(day);
    return out;
}

void MealPlanDayPicker::choose(int index) {
    // The first valid choice stands; a second click is ignored.
    if (index < 0 || index >= days_.size() || chosen_)
        return;
    chosen_ = days_[index];
    if (const auto ui = ui_.lock())
        ui->closeSheet();
}

} // namespace zestrel
