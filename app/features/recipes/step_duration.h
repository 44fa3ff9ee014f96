#pragma once

#include <optional>
#include <QString>

namespace zestrel {

// The duration a step text names, in whole minutes, for the step timer: the first
// "<digits> Stunde(n)/Std." counts as hours, else the first "<digits> Minute(n)/Min.".
// Case is ignored and only the digits right before the unit count ("10-15 Minuten" gives 15).
std::optional<int> extractMinutesFromStep(const QString& text);

} // namespace zestrel
