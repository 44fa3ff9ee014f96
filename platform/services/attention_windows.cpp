#include "services/attention.h"

#include <windows.h>

namespace zestrel::services {

// Plays asynchronously; the user's sound scheme decides what it sounds like.
void SystemAttention::playSound() {
    MessageBeep(MB_ICONINFORMATION);
}

} // namespace zestrel::services
