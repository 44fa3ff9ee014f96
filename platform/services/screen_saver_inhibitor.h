#pragma once

#include <memory>
#include <QDBusConnection>
#include <QString>

namespace zestrel::services {

// The freedesktop ScreenSaver service's inhibition (Inhibit / UnInhibit on
// org.freedesktop.ScreenSaver), asked without blocking: the answer arrives later on the
// connection's thread. Without a connection or without the service nothing happens. An
// UnInhibit that comes while Inhibit is still on its way is sent as soon as the cookie arrives,
// also after this object is gone.
class ScreenSaverInhibitor {
public:
    static constexpr auto service = "org.freedesktop.ScreenSaver";
    static constexpr auto path = "/org/freedesktop/ScreenSaver";

    explicit ScreenSaverInhibitor(QDBusConnection bus);
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    void inhibit();
    void unInhibit();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace zestrel::services
