#pragma once

#include <cstdint>
#include <optional>

namespace zestrel::host {

// The title bar follows the system's app theme. `appsUseLightTheme` is the stored value, or
// nothing when it could not be read; then the title bar is left as it is (no decision).
// Otherwise: dark exactly when the value is 0.
std::optional<bool> darkTitleBar(std::optional<std::uint32_t> appsUseLightTheme);

} // namespace zestrel::host
