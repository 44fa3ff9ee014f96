#pragma once

#include "engine/view_controller.h"
#include "engine/windows/child_window.h"

#include <memory>
#include <windows.h>

class QQuickView;
class QScreen;
class QWindow;

namespace zestrel::engine::windows {

// The view inside the child window that the Win32 host holds. To Qt the child window is a foreign
// window and the view a child of it; Qt draws into the view's own native window, which fills the
// child window. Qt does not see the host's top-level window, so the monitor it is on is passed on
// from the top-level window's messages.
class EmbeddedView : public ViewHost {
public:
    // Shows `view` in a child window of `width` x `height` physical pixels. Throws EngineError
    // when the window cannot be made.
    EmbeddedView(QQuickView& view, int width, int height);
    ~EmbeddedView() override;

    HWND nativeWindow() const { return child_.handle(); }

    // A message of the host's top-level window `window`, offered before the host handles it.
    // Nothing here answers for the host, so this is always false and `result` stays untouched.
    bool handleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                               LRESULT* result);

private:
    void followMonitor(HMONITOR monitor);

    ChildWindow child_;
    std::unique_ptr<QWindow> foreignChild_; // Qt's handle on child_; the view's parent
    HMONITOR monitor_ = nullptr;
};

// The screen Qt keeps for `monitor`; null when none matches.
QScreen* screenForMonitor(HMONITOR monitor);

} // namespace zestrel::engine::windows
