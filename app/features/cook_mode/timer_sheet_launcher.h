#pragma once

#include "state/provider_container.h"

#include <optional>
#include <QCoroTask>

namespace zestrel {

// Opens the timer sheet over the window, with `initialMinutes` selected (5 when absent) and, with
// `autoStart`, counting down from its first frame. Does not wait for the sheet; the timer ends
// with it.
void showTimerSheet(state::WeakContainer container, std::optional<int> initialMinutes = {},
                    bool autoStart = false);

} // namespace zestrel
