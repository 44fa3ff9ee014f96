/*
 * Ties a native top-level window to an object whose virtual methods receive its events. create
 * registers the shared window class, scales the geometry to the monitor's DPI and makes the
 * window; WM_NCCREATE stores the object's pointer in the window, and windowProcedure uses it to
 * route later messages to messageHandler. Closing the window and calling destroy follow the same
 * path, which tells the derived class through onWindowDestroyed. The class registration and the
 * object count are plain globals shared by the windows, so these objects belong on one thread.
 */
#include "win32_window.h"

#include "dpi.h"
#include "resource.h"
#include "title_bar_theme.h"
#include "zestrel_engine.h"

#include <dwmapi.h>
#include <optional>

#ifndef WM_DWMCOLORIZATIONCOLORCHANGED
#define WM_DWMCOLORIZATIONCOLORCHANGED 0x0320
#endif

namespace zestrel::host {

namespace {

constexpr wchar_t windowClassName[] = L"ZESTREL_HOST_WINDOW";
constexpr wchar_t personalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t lightThemeValue[] = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD immersiveDarkModeAttribute = 20;

// The class is registered by the first window and unregistered when the last window object is
// gone, so it outlives every window that uses it.
int liveWindowObjects = 0;
bool windowClassRegistered = false;

// No background brush is set, so the system erases nothing itself; the child content covers the
// client area.
void registerWindowClass(WNDPROC procedure) {
    if (windowClassRegistered)
        return;
    WNDCLASSW windowClass{};
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = windowClassName;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    windowClass.lpfnWndProc = procedure;
    RegisterClassW(&windowClass);
    windowClassRegistered = true;
}

void unregisterWindowClass() {
    UnregisterClassW(windowClassName, nullptr);
    windowClassRegistered = false;
}

// Looked up at run time: systems before Windows 10 (1607) lack it and must still start.
void enableNonClientDpiScaling(HWND window) {
    using EnableNonClientDpiScalingFunction = BOOL(WINAPI*)(HWND);
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    // Where the function is missing, the window simply goes on without this scaling.
    if (FARPROC found = GetProcAddress(user32, "EnableNonClientDpiScaling")) {
        const auto enable =
            reinterpret_cast<EnableNonClientDpiScalingFunction>(reinterpret_cast<void*>(found));
        enable(window);
    }
    FreeLibrary(user32);
}

// The type filter refuses anything but a DWORD, so a missing key, a missing value and a value of
// another type all come back as nothing.
std::optional<std::uint32_t> appsUseLightTheme() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, personalizeKey, lightThemeValue, RRF_RT_REG_DWORD, nullptr,
                     &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

} // namespace

Win32Window::Win32Window() {
    ++liveWindowObjects;
}

Win32Window::~Win32Window() {
    // Counted down before destroy, so that the last object brings the count to 0 and destroy then
    // unregisters the class.
    --liveWindowObjects;
    destroy();
}

bool Win32Window::create(const std::wstring& title, Origin origin, Extent size) {
    // Lets the same object be used again: a window it still holds is torn down first.
    destroy();
    registerWindowClass(windowProcedure);

    // The unscaled origin picks the monitor, because the scale is known only once the monitor is.
    const POINT target{origin.x, origin.y};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const unsigned dpi = zestrel_get_dpi_for_monitor(monitor);

    // At 120 dpi an extent of 1280 x 720 becomes 1600 x 900. The last argument carries this object
    // to WM_NCCREATE, where window_ is set before CreateWindowW returns.
    HWND window = CreateWindowW(windowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                scaleForDpi(origin.x, dpi), scaleForDpi(origin.y, dpi),
                                scaleForDpi(size.width, dpi), scaleForDpi(size.height, dpi),
                                nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    applyTitleBarTheme();
    return onWindowCreated();
}

// Re-entered by its own work: DestroyWindow sends WM_DESTROY before it returns, and that handler
// clears window_ and calls destroy again. The null window_ keeps the inner call from destroying
// the window twice.
void Win32Window::destroy() {
    // Comes before DestroyWindow, so the derived class can release its content while the parent
    // window still exists.
    onWindowDestroyed();
    if (window_) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    // A living object counts itself, so this holds only in the last object's destructor, after its
    // window is gone.
    if (liveWindowObjects == 0)
        unregisterWindowClass();
}

// Left and top are 0 for a client rectangle; if the call fails, the whole rectangle stays zero.
RECT Win32Window::clientArea() const {
    RECT area{};
    GetClientRect(window_, &area);
    return area;
}

void Win32Window::setChildContent(HWND content) {
    childContent_ = content;
    // Done before MoveWindow, whose coordinates for a child are relative to the parent's client
    // area.
    SetParent(content, window_);
    const RECT area = clientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(childContent_);
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) noexcept {
    // The first message that carries the object. Any that come earlier, such as WM_GETMINMAXINFO,
    // find no stored pointer and get the default handling, as does WM_NCCREATE itself so that
    // creation continues.
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->window_ = window;
    } else if (Win32Window* self = fromHandle(window)) {
        return self->messageHandler(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

Win32Window* Win32Window::fromHandle(HWND window) {
    return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT Win32Window::messageHandler(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) noexcept {
    switch (message) {
    case WM_DESTROY:
        // The system is already destroying this window, so the handle is cleared to keep destroy
        // from calling DestroyWindow on it.
        window_ = nullptr;
        destroy();
        if (quitWhenClosed_)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // The system proposes a rectangle already fitted to the new DPI; the resulting WM_SIZE
        // then resizes the child content.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE: {
        const RECT area = clientArea();
        // WM_SIZE also arrives during creation, before there is any child content.
        if (childContent_)
            MoveWindow(childContent_, area.left, area.top, area.right - area.left,
                       area.bottom - area.top, TRUE);
        return 0;
    }
    case WM_ACTIVATE:
        // Passes the keyboard focus on to the content; otherwise it would stay with the frame when
        // the window is activated.
        if (childContent_)
            SetFocus(childContent_);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTitleBarTheme();
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

void Win32Window::applyTitleBarTheme() {
    const auto dark = darkTitleBar(appsUseLightTheme());
    if (!dark)
        return;
    // The attribute is read as a four-byte BOOL, so a C++ bool cannot be passed in its place.
    const BOOL enable = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window_, immersiveDarkModeAttribute, &enable, sizeof(enable));
}

} // namespace zestrel::host
