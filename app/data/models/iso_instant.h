#pragma once

#include <optional>
#include <QDateTime>
#include <string_view>

namespace zestrel {

// Reads the ISO 8601 forms the backend emits: "YYYY-MM-DD", optionally followed by "T" or a space
// and hh:mm[:ss[.fraction]], optionally followed by "Z" or an offset (+hh:mm, +hhmm, +hh).
// With a zone the result is that instant in UTC; without one it is local time. The fraction is
// kept to the millisecond. Returns nothing for text that does not follow this form.
std::optional<QDateTime> parseIsoInstant(std::string_view text);

} // namespace zestrel
