/*
 * Finds a monitor's DPI, first from shcore.dll, then from the screen's device context, and falls
 * back to 96 when neither gives a positive value.
 */
#include "engine/windows/monitor_dpi.h"

namespace zestrel::engine::windows {

namespace {

using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int effectiveDpi = 0; // MDT_EFFECTIVE_DPI

// Looked up at run time, as shcore.dll is not there before Windows 8.1; it stays loaded.
GetDpiForMonitorFunction getDpiForMonitor() {
    // Resolved on the first call only; a null result is kept too, so a failed lookup is not
    // repeated.
    static const GetDpiForMonitorFunction function = [] {
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        if (!shcore)
            return GetDpiForMonitorFunction(nullptr);
        return reinterpret_cast<GetDpiForMonitorFunction>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    }();
    return function;
}

// Zero stands for an unknown value, which dpiForMonitor replaces.
unsigned systemDpi() {
    HDC screen = GetDC(nullptr);
    if (!screen)
        return 0;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : 0;
}

} // namespace

unsigned dpiForMonitor(HMONITOR monitor) {
    // Null means the primary monitor.
    if (!monitor)
        monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    UINT x = 0;
    UINT y = 0;
    // Only the horizontal value is returned: with x at 144 the result is 144, whatever y holds.
    if (const GetDpiForMonitorFunction getDpi = getDpiForMonitor();
        getDpi && monitor && SUCCEEDED(getDpi(monitor, effectiveDpi, &x, &y)) && x > 0)
        return x;
    const unsigned dpi = systemDpi();
    return dpi > 0 ? dpi : 96;
}

} // namespace zestrel::engine::windows
