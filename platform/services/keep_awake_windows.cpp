#include "services/keep_awake.h"

#include <utility>
#include <windows.h>

namespace zestrel::services {

// The flags belong to the thread that set them: hold and release both run on the GUI thread.
class SystemKeepAwake::Platform {
public:
    void hold() {
        SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
    }
    void release() { SetThreadExecutionState(ES_CONTINUOUS); }
};

SystemKeepAwake::SystemKeepAwake(QObject* parent)
    : QObject(parent)
    , platform_(std::make_unique<Platform>()) {}

SystemKeepAwake::~SystemKeepAwake() {
    release();
}

void SystemKeepAwake::hold() {
    if (!std::exchange(held_, true))
        platform_->hold();
}

void SystemKeepAwake::release() {
    if (std::exchange(held_, false))
        platform_->release();
}

} // namespace zestrel::services
