/*
 * Turns date-times into meal plan days and German labels. The functions read the calendar date of
 * their argument and ignore its time of day; those that return a date-time rebuild it as local
 * midnight.
 */
#include "features/meal_plan/meal_plan_dates.h"

#include <array>

namespace zestrel {

namespace {

QDateTime localMidnight(QDate date) {
    return QDateTime(date, QTime(0, 0), Qt::LocalTime);
}

} // namespace

QDateTime dateOnly(const QDateTime& d) {
    return localMidnight(d.date());
}

QDateTime startOfWeek(const QDateTime& d) {
    const QDate date = d.date();
    // dayOfWeek() runs from 1 for Monday to 7: a Wednesday (3) goes back 2 days, a Sunday 6, a
    // Monday none.
    return localMidnight(date.addDays(1 - date.dayOfWeek()));
}

QDateTime addCalendarDays(const QDateTime& d, int days) {
    return localMidnight(d.date().addDays(days));
}

QString formatDate(const QDateTime& d) {
    const QDate date = d.date();
    return QStringLiteral("%1.%2.")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'));
}

QString dayLabel(const QDateTime& d) {
    static const std::array<QString, 7> weekdays{
        QStringLiteral("Montag"),     QStringLiteral("Dienstag"), QStringLiteral("Mittwoch"),
        QStringLiteral("Donnerstag"), QStringLiteral("Freitag"),  QStringLiteral("Samstag"),
        QStringLiteral("Sonntag"),
    };
    const QDate date = d.date();
    // An invalid date has day of week 0, which would index before the array.
    if (!date.isValid())
        return QString();
    return QStringLiteral("%1, %2.%3.")
        .arg(weekdays[std::size_t(date.dayOfWeek() - 1)])
        .arg(date.day())
        .arg(date.month());
}

} // namespace zestrel
