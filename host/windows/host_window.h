#pragma once

#include "bundle.h"
#include "win32_window.h"
#include "zestrel_engine.h"

namespace zestrel::host {

// The program's window: the engine's view fills it, and it is shown once the engine has drawn
// its first frame.
class HostWindow : public Win32Window {
public:
    explicit HostWindow(BundleDescription bundle);
    ~HostWindow() override;

protected:
    LRESULT messageHandler(HWND window, UINT message, WPARAM wparam,
                           LPARAM lparam) noexcept override;
    bool onWindowCreated() override;
    void onWindowDestroyed() override;

private:
    static void showAfterFirstFrame(void* self);

    BundleDescription bundle_;
    ZestrelViewControllerRef controller_ = nullptr;
};

} // namespace zestrel::host
