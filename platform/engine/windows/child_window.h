#pragma once

#include <windows.h>

namespace zestrel::engine::windows {

// The view's window as the Win32 host sees it: a plain child window that the host puts into its
// top-level window, sizes and focuses. The engine's own window, its content, fills it and gets
// the focus it is given. It starts as a child of the message-only window, so that it is ready,
// and shown, before the host has placed it; it appears on the screen with the host's window.
// Plain Win32, so that the stand-in engine of the host tests runs the same code under Wine.
class ChildWindow {
public:
    // Physical pixels. Throws EngineError when the system refuses the window.
    ChildWindow(int width, int height);
    ~ChildWindow();

    ChildWindow(const ChildWindow&) = delete;
    ChildWindow& operator=(const ChildWindow&) = delete;

    HWND handle() const { return window_; }
    HWND content() const { return content_; }

    // `content`, a child of this window, fills it from now on and takes its focus; null for none.
    void setContent(HWND content);

    // Passes a message of the host's top-level window on to the content when it is one of the
    // notifications that Windows sends to top-level windows only: changed settings (the light or
    // dark app mode among them), system colours, displays, the accent colour.
    void offerTopLevelMessage(UINT message, WPARAM wparam, LPARAM lparam) const;
    static bool isTopLevelNotification(UINT message);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam,
                                      LPARAM lparam) noexcept;
    void fillWithContent() const;

    HWND window_ = nullptr;
    HWND content_ = nullptr;
};

} // namespace zestrel::engine::windows
