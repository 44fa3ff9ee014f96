/*
 * Lets only changes of held_ through to the D-Bus inhibitor, so repeated holds or releases send
 * nothing more.
 */
#include "services/keep_awake.h"
#include "services/screen_saver_inhibitor.h"

#include <QDBusConnection>
#include <utility>

namespace zestrel::services {

class SystemKeepAwake::Platform : public ScreenSaverInhibitor {
public:
    Platform()
        : ScreenSaverInhibitor(QDBusConnection::sessionBus()) {}
    void hold() { inhibit(); }
    void release() { unInhibit(); }
};

SystemKeepAwake::SystemKeepAwake(QObject* parent)
    : QObject(parent)
    , platform_(std::make_unique<Platform>()) {}

SystemKeepAwake::~SystemKeepAwake() {
    // Runs while platform_ still exists, since members are destroyed after this body.
    release();
}

void SystemKeepAwake::hold() {
    // exchange() returns the old value: hold, hold, release reaches the platform as one hold and
    // one release.
    if (!std::exchange(held_, true))
        platform_->hold();
}

void SystemKeepAwake::release() {
    if (std::exchange(held_, false))
        platform_->release();
}

} // namespace zestrel::services
