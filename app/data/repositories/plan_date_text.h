#pragma once

#include <QDateTime>
#include <QString>

namespace zestrel {

// The "plan_date" column text of a day: "2024-03-05", the year zero-padded to four digits
// ("0987-03-05"), taken from d's own calendar fields without converting to UTC.
QString planDateText(const QDateTime& d);

} // namespace zestrel
