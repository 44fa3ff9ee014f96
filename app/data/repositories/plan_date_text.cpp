/*
 * Pads the year as text and the month and day as numbers, then joins the three with hyphens.
 */
#include "data/repositories/plan_date_text.h"

namespace zestrel {

QString planDateText(const QDateTime& d) {
    const QDate date = d.date();
    return QStringLiteral("%1-%2-%3")
        .arg(QString::number(date.year()).rightJustified(4, u'0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace zestrel
