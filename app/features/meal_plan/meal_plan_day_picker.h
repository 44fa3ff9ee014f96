#pragma once

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

class UiService;

// The sheet that asks on which day to plan a recipe: today and the 13 calendar days after it.
class MealPlanDayPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("shown by pickDay")
    // "Montag, 3.6." per day, today first.
    Q_PROPERTY(QStringList labels READ labels CONSTANT)

public:
    static constexpr int dayCount = 14;
    static constexpr auto view = "features/meal_plan/MealPlanDayPickerView.qml";

    explicit MealPlanDayPicker(const QDateTime& now, QObject* parent = nullptr);

    // Shows the sheet; the chosen day (a local midnight), or nothing when it was dismissed.
    static QCoro::Task<std::optional<QDateTime>> pickDay(std::shared_ptr<UiService> ui,
                                                         QDateTime now);

    QStringList labels() const;
    const QList<QDateTime>& days() const { return days_; }
    const std::optional<QDateTime>& chosen() const { return chosen_; }

    // Closes the sheet with that day.
    Q_INVOKABLE void choose(int index);

private:
    std::weak_ptr<UiService> ui_;
    QList<QDateTime> days_;
    std::optional<QDateTime> chosen_;
};

} // namespace zestrel
