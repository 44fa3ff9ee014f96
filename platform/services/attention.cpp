#include "services/attention.h"

#include <QWindow>

namespace zestrel::services {

void SystemAttention::requestAttention(QWindow* window) {
    playSound();
    // An active window needs no flashing: the user is looking at it.
    if (window && !window->isActive())
        window->alert(0);
}

} // namespace zestrel::services
