#pragma once

#include <memory>
#include <QObject>

namespace zestrel::services {

// Keeps the display from dimming or locking, for cook mode. Holding it twice is holding it
// once; releasing without holding does nothing.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    virtual void hold() = 0;
    virtual void release() = 0;
};

// The system's keep-awake. Windows: SetThreadExecutionState on the GUI thread. Linux: the
// freedesktop ScreenSaver service on the session bus (Inhibit / UnInhibit), asked without
// waiting; where no such service runs (or there is no session bus) it does nothing.
class SystemKeepAwake : public QObject, public KeepAwake {
    Q_OBJECT
public:
    explicit SystemKeepAwake(QObject* parent = nullptr);
    ~SystemKeepAwake() override; // releases

    void hold() override;
    void release() override;

    class Platform;

private:
    std::unique_ptr<Platform> platform_;
    bool held_ = false;
};

} // namespace zestrel::services
