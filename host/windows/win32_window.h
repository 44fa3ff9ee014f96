#pragma once

#include <string>
#include <windows.h>

namespace zestrel::host {

struct Origin {
    int x = 0;
    int y = 0;
};

struct Extent {
    int width = 0;
    int height = 0;
};

// A top-level window that hands its client area to one child content window and follows the
// system's DPI and app theme. Origin and size are given in logical pixels.
class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();

    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden; false when the system or onWindowCreated refuses.
    bool create(const std::wstring& title, Origin origin, Extent size);
    void destroy();
    void setQuitWhenClosed(bool quitWhenClosed) { quitWhenClosed_ = quitWhenClosed; }

    HWND handle() const { return window_; }
    RECT clientArea() const;

protected:
    virtual LRESULT messageHandler(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) noexcept;
    virtual bool onWindowCreated() { return true; }
    virtual void onWindowDestroyed() {}

    // Makes `content` the child that fills the client area and takes the focus.
    void setChildContent(HWND content);

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) noexcept;
    static Win32Window* fromHandle(HWND window);
    void applyTitleBarTheme();

    HWND window_ = nullptr;
    HWND childContent_ = nullptr;
    bool quitWhenClosed_ = false;
};

} // namespace zestrel::host
