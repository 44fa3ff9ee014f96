/*
 * Turns the stored light-theme setting into a dark, light or undecided title bar.
 */
#include "title_bar_theme.h"

namespace zestrel::host {

std::optional<bool> darkTitleBar(std::optional<std::uint32_t> appsUseLightTheme) {
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0;
}

} // namespace zestrel::host
