/*
 * Keeps a plain child window whose content window fills it and receives its focus. Creation stores
 * the object's pointer in the window, and the window procedure uses it to resize the content, pass
 * on focus and notice when either window is destroyed. Both handles are nulled on destruction, so
 * neither is used after its window has gone.
 */
#include "engine/windows/child_window.h"

#include "engine/engine_error.h"

namespace zestrel::engine::windows {

namespace {

constexpr wchar_t className[] = L"ZESTREL_ENGINE_VIEW";
// Older SDK headers do not name it.
constexpr UINT dwmColorizationColorChanged = 0x0320;

void registerClass(WNDPROC procedure) {
    // Registration runs once per process and its result is kept; later calls only check it. A
    // class that exists already counts as success.
    static const bool registered = [procedure] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = className;
        return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered)
        throw EngineError("the view's window class could not be registered");
}

} // namespace

ChildWindow::ChildWindow(int width, int height) {
    registerClass(&ChildWindow::procedure);
    // The result is not needed: WM_NCCREATE stores the handle in window_ before this call returns,
    // and WM_NCDESTROY clears it if creation fails after that.
    CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height,
                    HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
    if (!window_)
        throw EngineError("the view's window could not be created");
}

ChildWindow::~ChildWindow() {
    // Dropped first, so that messages sent during destruction no longer reach the content.
    content_ = nullptr;
    if (window_)
        DestroyWindow(window_);
}

void ChildWindow::setContent(HWND content) {
    content_ = content;
    fillWithContent();
    // The focus may have arrived before there was any content to take it.
    if (content_ && GetFocus() == window_)
        SetFocus(content_);
}

bool ChildWindow::isTopLevelNotification(UINT message) {
    switch (message) {
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE:
    case WM_DISPLAYCHANGE:
    case dwmColorizationColorChanged:
        return true;
    default:
        return false;
    }
}

void ChildWindow::offerTopLevelMessage(UINT message, WPARAM wparam, LPARAM lparam) const {
    if (content_ && isTopLevelNotification(message))
        SendMessageW(content_, message, wparam, lparam);
}

void ChildWindow::fillWithContent() const {
    if (!content_ || !window_)
        return;
    RECT area{};
    GetClientRect(window_, &area);
    // A client area starts at 0, 0, so one of 800 by 600 gives the content exactly that size.
    MoveWindow(content_, 0, 0, area.right - area.left, area.bottom - area.top, TRUE);
}

LRESULT CALLBACK ChildWindow::procedure(HWND window, UINT message, WPARAM wparam,
                                        LPARAM lparam) noexcept {
    // The first message to carry the creation parameter, here the ChildWindow itself. Messages
    // without a stored pointer get default handling below.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<ChildWindow*>(
            reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<ChildWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
    case WM_SIZE:
        self->fillWithContent();
        return 0;
    case WM_SETFOCUS:
        if (self->content_)
            SetFocus(self->content_);
        return 0;
    case WM_ERASEBKGND:
        // The content paints all of it; erasing first would flicker.
        if (self->content_)
            return 1;
        break;
    case WM_PARENTNOTIFY:
        // The content can be destroyed on its own; forgetting it here keeps later resizes and
        // focus changes off a dead handle.
        if (LOWORD(wparam) == WM_DESTROY && reinterpret_cast<HWND>(lparam) == self->content_)
            self->content_ = nullptr;
        break;
    // Also reached when a parent takes this window down with it; the null window_ then keeps the
    // destructor from destroying it again.
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        self->content_ = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace zestrel::engine::windows
