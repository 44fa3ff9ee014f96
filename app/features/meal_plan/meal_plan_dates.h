#pragma once

#include <QDateTime>
#include <QString>

namespace zestrel {

// Days of the meal plan are local midnights. Steps between them are calendar days, never
// 24-hour spans, so weeks stay Monday to Sunday across daylight-saving changes.

// Local midnight of d's own calendar date (no conversion of d to local time first).
QDateTime dateOnly(const QDateTime& d);
// Local midnight of the Monday of d's week.
QDateTime startOfWeek(const QDateTime& d);
// Local midnight `days` calendar days after d's date (before it for negative `days`).
QDateTime addCalendarDays(const QDateTime& d, int days);
// "03.06."
QString formatDate(const QDateTime& d);
// "Montag, 3.6."
QString dayLabel(const QDateTime& d);

} // namespace zestrel
