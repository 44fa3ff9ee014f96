#include "engine/windows/embedded_view.h"

#include "engine/engine_error.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>
#include <QWindow>

namespace zestrel::engine::windows {

EmbeddedView::EmbeddedView(QQuickView& view, int width, int height)
    : child_(width, height)
    , foreignChild_(QWindow::fromWinId(reinterpret_cast<WId>(child_.handle()))) {
    if (!foreignChild_)
        throw EngineError("the view cannot be placed in its window");
    // A child of a hidden parent counts as shown; it is exposed once the host shows its window.
    view.setParent(foreignChild_.get());
    view.show();
    child_.setContent(reinterpret_cast<HWND>(view.winId()));
}

// The view controller destroys the view first, so the foreign window has no child left to take
// along, and the child window none to outlive.
EmbeddedView::~EmbeddedView() {
    child_.setContent(nullptr);
    foreignChild_.reset();
}

bool EmbeddedView::handleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                         LRESULT*) {
    switch (message) {
    case WM_DPICHANGED:
        // Before the host moves to the suggested rectangle, so that the resize that follows is
        // measured with the new monitor's scale.
        followMonitor(
            MonitorFromRect(reinterpret_cast<const RECT*>(lparam), MONITOR_DEFAULTTONEAREST));
        break;
    case WM_WINDOWPOSCHANGED:
        followMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
        break;
    case WM_DISPLAYCHANGE:
        child_.offerTopLevelMessage(message, wparam, lparam);
        // Qt has its screens anew; monitor handles may have changed with them.
        monitor_ = nullptr;
        followMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
        break;
    default:
        child_.offerTopLevelMessage(message, wparam, lparam);
        break;
    }
    return false;
}

void EmbeddedView::followMonitor(HMONITOR monitor) {
    if (!monitor || monitor == monitor_)
        return;
    monitor_ = monitor;
    // Moves the view's screen, and with it the scale it renders at, along with the child window.
    if (QScreen* screen = screenForMonitor(monitor); screen && screen != foreignChild_->screen())
        foreignChild_->setScreen(screen);
}

QScreen* screenForMonitor(HMONITOR monitor) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, reinterpret_cast<MONITORINFO*>(&info)))
        return nullptr;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Qt names a screen after its display device...
    const QString device = QString::fromWCharArray(info.szDevice);
    for (QScreen* screen : screens) {
        if (screen->name() == device)
            return screen;
    }
    // ...and, should a version name it otherwise, keeps its origin in physical pixels.
    const QPoint origin(info.rcMonitor.left, info.rcMonitor.top);
    for (QScreen* screen : screens) {
        if (screen->geometry().topLeft() == origin)
            return screen;
    }
    return nullptr;
}

} // namespace zestrel::engine::windows
