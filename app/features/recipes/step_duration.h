#pragma once

#include <optional>
#include <QString>

namespace zestrel {

// The duration a step text names, in whole minutes, for the step timer: the first
// "<number> Stunde(n)/Std." counts as hours (a decimal fraction included: "1,5 Std." is 90),
// else the first "<digits> Minute(n)/Min.". Case is ignored and only the number right before
// the unit counts ("10-15 Minuten" gives 15).
std::optional<int> extractMinutesFromStep(const QString& text);

} // namespace zestrel
