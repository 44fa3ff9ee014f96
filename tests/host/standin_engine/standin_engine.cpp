// Stands in for the Qt Quick engine under Wine: the same exported interface, the real engine's
// child window (with a GDI window where Qt would draw) and its monitor DPI, and a report of
// everything the host does, in the file named by ZESTREL_STANDIN_REPORT. ZESTREL_STANDIN_FAIL_VIEW
// makes the view creation fail; ZESTREL_STANDIN_CLOSE_AFTER_FIRST_FRAME closes the top-level window
// once it is shown, after a few probes; ZESTREL_STANDIN_SWITCH_TO_LIGHT has them switch the system
// to light apps.
#include "arguments.h"
#include "engine/windows/child_window.h"
#include "engine/windows/monitor_dpi.h"
#include "zestrel_engine.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

// Belongs to the caller until a view controller is created from it; from then on the controller
// deletes it. The callback slot is emptied before the call, so each registration fires once. The
// controller pointer stays null until the view exists.
struct ZestrelEngine_ {
    ZestrelFrameCallback frameCallback = nullptr;
    void* frameUserData = nullptr;
    ZestrelViewController_* controller = nullptr;
};

struct ZestrelView_ {
    HWND window = nullptr;  // the child window the host holds
    HWND content = nullptr; // fills it, as Qt's window does in the real engine
};

// Owns the engine, the child window and the bitmap. The view is embedded, so a ZestrelViewRef
// handed out is valid just as long as its controller.
struct ZestrelViewController_ {
    ZestrelEngine_* engine = nullptr;
    std::unique_ptr<zestrel::engine::windows::ChildWindow> child;
    ZestrelView_ view;
    HBITMAP frame = nullptr; // the last rendered frame, blitted on paint
    // The size given at creation. It is not updated when the window is resized, so bitmap and blit
    // keep these dimensions.
    int width = 0;
    int height = 0;
};

namespace {

// Messages from WM_APP upwards are reserved for applications, so this one cannot collide with a
// system message.
constexpr UINT renderMessage = WM_APP + 1;
constexpr wchar_t viewClassName[] = L"ZESTREL_STANDIN_VIEW";

// Gives an empty string for a variable that is unset, empty or too long. In the last case Windows
// returns the size it needs, 1024 or more, and the buffer holds no usable text.
std::wstring environment(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

// Opens and closes the file for each line. Every line is thus written out even if the process ends
// abruptly, and other code in the process can append to the same file in between. Binary mode
// keeps the line ends as a plain \n.
void report(const std::string& line) {
    const std::wstring path = environment(L"ZESTREL_STANDIN_REPORT");
    if (path.empty())
        return;
    if (FILE* file = _wfopen(path.c_str(), L"ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// Keeps arguments readable as ASCII on one line: "ä" becomes c3a4. An empty argument is written as
// "-" so that its field is not blank.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned because a byte such as 0xC3 would be negative in a signed char
    // and give a negative index after the shift.
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out.empty() ? "-" : out;
}

// Accepts null, which gives an empty string. Text with an unpaired surrogate becomes "?" as a
// whole. The cast loses nothing, as wchar_t has 16 bits on Windows.
std::string utf8(const wchar_t* text) {
    std::u16string copy;
    for (; text && *text; ++text)
        copy.push_back(static_cast<char16_t>(*text));
    return zestrel::host::utf16ToUtf8(copy).value_or("?");
}

// Writes left, top, width and height instead of the four edges: the edges 40, 50, 1040, 650 give
// "40,50,1000,600".
std::string rectText(const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right - rect.left) + "," + std::to_string(rect.bottom - rect.top);
}

void reportVersionResource() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    std::vector<char> data(size);
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, data.data())) {
        report("version missing");
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    std::string line = "version";
    // The pointers VerQueryValueW returns lead into the data buffer, so they are used while it is
    // alive. Each 32-bit half of a version holds two numbers: 0x00010002 is written as 1.2.
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
        line += " file=" + std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                std::to_string(LOWORD(fixed->dwFileVersionLS));
        line += " product=" + std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
                std::to_string(HIWORD(fixed->dwProductVersionLS)) + "." +
                std::to_string(LOWORD(fixed->dwProductVersionLS));
    }
    for (const wchar_t* key :
         {L"FileDescription", L"ProductName", L"FileVersion", L"ProductVersion"}) {
        // The eight hex digits name the language and code page of the string table. Strings stored
        // under another pair are not found, and their keys are then missing from the line.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040704b0\\") + key;
        wchar_t* value = nullptr;
        if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
            line += ' ';
            line += utf8(key);
            line += '=';
            line += utf8(value);
        }
    }
    report(line);
}

void reportDpiAwareness() {
    using GetContext = HANDLE(WINAPI*)();
    using GetAwareness = int(WINAPI*)(HANDLE);
    // The two functions are looked up at run time because older systems lack them, and a direct
    // import would stop the program from loading there. If either is missing, no line is written.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto getContext = reinterpret_cast<GetContext>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    const auto getAwareness = reinterpret_cast<GetAwareness>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    if (getContext && getAwareness)
        report("dpi_awareness " + std::to_string(getAwareness(getContext())));
}

// Draws off screen into the controller's bitmap and then invalidates the content window, so that
// WM_PAINT copies the finished frame. This works while the window is still hidden.
void renderFrame(ZestrelViewController_* controller) {
    HDC screen = GetDC(controller->view.content);
    HDC memory = CreateCompatibleDC(screen);
    // The bitmap must be made from the screen DC: a new memory DC holds a monochrome bitmap, and
    // one compatible with it would have no colours.
    if (!controller->frame)
        controller->frame = CreateCompatibleBitmap(screen, controller->width, controller->height);
    HGDIOBJ previous = SelectObject(memory, controller->frame);
    const RECT all{0, 0, controller->width, controller->height};
    HBRUSH brush = CreateSolidBrush(RGB(0xC8, 0x4B, 0x31));
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    // The bitmap has to leave this DC before WM_PAINT can select it, since a bitmap can be
    // selected into just one DC at a time.
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(controller->view.content, screen);
    InvalidateRect(controller->view.content, nullptr, FALSE);
}

// What the host does with messages that arrive once it runs: a font change reaches the engine,
// a settings change reaches the view, a DPI change moves the window to the suggested rectangle
// and the view follows the client area.
void probeShownWindow(HWND root, const ZestrelView_& view) {
    wchar_t title[64] = {};
    GetWindowTextW(root, title, 64);
    report("title " + utf8(title));
    // SendMessageW returns after the host has handled the message, so the lines this causes in the
    // report stand in the order of the probes.
    SendMessageW(root, WM_FONTCHANGE, 0, 0);
    SendMessageW(root, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    if (!environment(L"ZESTREL_STANDIN_SWITCH_TO_LIGHT").empty()) {
        // The registry value is written before the message goes out, so that a host reading it in
        // response finds the new setting.
        const DWORD light = 1;
        RegSetKeyValueW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
        report("colorization_changed");
        SendMessageW(root, 0x0320 /* WM_DWMCOLORIZATIONCOLORCHANGED */, 0, 0);
    }
    RECT suggested{40, 50, 40 + 1000, 50 + 600};
    // 120 DPI is 125 %, given for both axes. The message carries a pointer to a local variable,
    // which is valid because it is sent and not posted.
    SendMessageW(root, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    RECT window{};
    RECT client{};
    RECT child{};
    RECT content{};
    GetWindowRect(root, &window);
    GetClientRect(root, &client);
    // Client rectangles start at 0,0, so child and content can be compared directly with the
    // client area of the top-level window. The window rectangle is in screen coordinates and
    // includes the frame.
    GetClientRect(view.window, &child);
    GetClientRect(view.content, &content);
    report("after_dpi_change window=" + rectText(window) + " client=" + rectText(client) +
           " child=" + rectText(child) + " content=" + rectText(content));
}

// Reports the windows before and after the host's callback, so a reader can tell whether the
// window was hidden until the first frame and visible afterwards. Later frames return at once
// unless a new callback has been set.
void frameRendered(ZestrelViewController_* controller) {
    ZestrelEngine_* engine = controller->engine;
    if (!engine->frameCallback)
        return;
    const ZestrelView_& views = controller->view;
    HWND view = views.window;
    HWND parent = GetAncestor(view, GA_PARENT);
    HWND root = GetAncestor(view, GA_ROOT);
    report("first_frame parent_visible=" + std::to_string(IsWindowVisible(root) ? 1 : 0) +
           " child_of_root=" + std::to_string(parent == root && root != view ? 1 : 0));

    const ZestrelFrameCallback callback = engine->frameCallback;
    // Emptied before the call: the callback may register another one, and clearing the slot
    // afterwards would wipe that out.
    engine->frameCallback = nullptr;
    callback(engine->frameUserData);

    RECT window{};
    RECT client{};
    RECT child{};
    RECT content{};
    GetWindowRect(root, &window);
    GetClientRect(root, &client);
    GetWindowRect(view, &child);
    GetWindowRect(views.content, &content);
    report("shown visible=" + std::to_string(IsWindowVisible(root) ? 1 : 0) +
           " window=" + rectText(window) + " client=" + rectText(client) +
           " child=" + rectText(child) + " content=" + rectText(content) +
           " focus=" + std::to_string(GetFocus() == views.content ? 1 : 0));
    if (!environment(L"ZESTREL_STANDIN_CLOSE_AFTER_FIRST_FRAME").empty()) {
        probeShownWindow(root, views);
        // Posted, so that the close is handled after this function has returned. If it were sent,
        // the host could destroy the view while the view's own procedure is still running.
        PostMessageW(root, WM_CLOSE, 0, 0);
    }
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null during window creation, because the pointer is stored after CreateWindowExW has
    // returned. The render message needs the controller and is posted only through an existing
    // one.
    auto* controller =
        reinterpret_cast<ZestrelViewController_*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The notification is only recorded here and then goes on to the switch below. A settings
    // change carries the name of the changed area in lparam, which may be null.
    if (zestrel::engine::windows::ChildWindow::isTopLevelNotification(message)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%x", message);
        report(std::string("view_notified ") + code +
               (message == WM_SETTINGCHANGE && lparam
                    ? " " + utf8(reinterpret_cast<const wchar_t*>(lparam))
                    : std::string()));
    }
    switch (message) {
    case renderMessage:
        // Like a real engine, it renders whether or not the window can be seen yet.
        renderFrame(controller);
        frameRendered(controller);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC target = BeginPaint(window, &paint);
        // Before the first render there is nothing to copy, but BeginPaint and EndPaint still run:
        // without them the area would stay invalid and WM_PAINT would keep coming.
        if (controller && controller->frame) {
            HDC memory = CreateCompatibleDC(target);
            HGDIOBJ previous = SelectObject(memory, controller->frame);
            BitBlt(target, 0, 0, controller->width, controller->height, memory, 0, 0, SRCCOPY);
            SelectObject(memory, previous);
            DeleteDC(memory);
        }
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

} // namespace

extern "C" {

ZestrelEngineRef zestrel_engine_create(const ZestrelEngineProperties* properties) {
    report(std::string("engine module=") + properties->module_path +
           " assets=" + properties->assets_path + " icu=" + properties->icu_data_path);
    report("argc " + std::to_string(properties->entrypoint_argc));
    for (int i = 0; i < properties->entrypoint_argc; ++i)
        report("arg " + std::to_string(i) + " " + hex(properties->entrypoint_argv[i]));
    reportVersionResource();
    reportDpiAwareness();
    // A null module name means the executable, so the icon is looked up in the program's resources
    // even if this code sits in a DLL.
    report(std::string("icon ") +
           (LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)) ? "ok" : "missing"));
    return new ZestrelEngine_;
}

// For an engine that was not handed to zestrel_view_controller_create. After that call the engine
// is deleted elsewhere, and calling this too would delete it twice.
void zestrel_engine_destroy(ZestrelEngineRef engine) {
    delete engine;
}

ZestrelViewControllerRef zestrel_view_controller_create(int width, int height,
                                                        ZestrelEngineRef engine) {
    report("view " + std::to_string(width) + " " + std::to_string(height));
    if (!environment(L"ZESTREL_STANDIN_FAIL_VIEW").empty()) {
        std::fprintf(stderr, "zestrel engine: the view could not be created\n");
        std::fflush(stderr);
        // Creation takes over the engine even when it fails, so the caller must not destroy it
        // after getting null.
        delete engine;
        return nullptr;
    }
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = viewProcedure;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.lpszClassName = viewClassName;
    viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The result is not needed for a second view: registering the same name again fails and leaves
    // the first class in place.
    RegisterClassW(&viewClass);

    auto* controller = new ZestrelViewController_;
    controller->engine = engine;
    controller->width = width;
    controller->height = height;
    engine->controller = controller;
    controller->child = std::make_unique<zestrel::engine::windows::ChildWindow>(width, height);
    controller->view.window = controller->child->handle();
    // WS_VISIBLE does not bring the window onto the screen yet, as a child is visible only when
    // all its parents are.
    controller->view.content =
        CreateWindowExW(0, viewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                        controller->view.window, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(controller->view.content, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(controller));
    controller->child->setContent(controller->view.content);
    return controller;
}

void zestrel_view_controller_destroy(ZestrelViewControllerRef controller) {
    report("destroyed");
    // The child goes first, while the controller and the bitmap still exist, because the content
    // window's procedure reaches both through its user data.
    controller->child.reset();
    if (controller->frame)
        DeleteObject(controller->frame);
    delete controller->engine;
    delete controller;
}

ZestrelEngineRef zestrel_view_controller_get_engine(ZestrelViewControllerRef controller) {
    return controller->engine;
}

ZestrelViewRef zestrel_view_controller_get_view(ZestrelViewControllerRef controller) {
    // Null tells the host that the child window was not created.
    return controller->view.window ? &controller->view : nullptr;
}

void zestrel_view_controller_force_redraw(ZestrelViewControllerRef controller) {
    // Posted, so the frame is rendered from the message loop and not inside this call. A callback
    // registered right after it is still in time.
    PostMessageW(controller->view.content, renderMessage, 0, 0);
}

ZestrelNativeWindow zestrel_view_get_native_window(ZestrelViewRef view) {
    return view->window;
}

bool zestrel_engine_register_plugin(ZestrelEngineRef engine, const char* name) {
    // A plugin needs the view, so registering one before the controller exists fails and is marked
    // in the report.
    report(std::string("plugin ") + name + (engine->controller ? "" : " (no view)"));
    return engine->controller != nullptr;
}

void zestrel_engine_set_next_frame_callback(ZestrelEngineRef engine, ZestrelFrameCallback callback,
                                            void* user_data) {
    // There is one slot, so a later registration replaces one that has not fired.
    engine->frameCallback = callback;
    engine->frameUserData = user_data;
}

void zestrel_engine_reload_system_fonts(ZestrelEngineRef) {
    report("fonts_reloaded");
}

void zestrel_engine_resync_output_streams(void) {}

unsigned zestrel_get_dpi_for_monitor(void* monitor) {
    const unsigned dpi = zestrel::engine::windows::dpiForMonitor(static_cast<HMONITOR>(monitor));
    report("dpi " + std::to_string(dpi));
    return dpi;
}

// Like the real engine: notifications that only top-level windows get go on to the view.
bool zestrel_view_controller_handle_top_level_window_proc(ZestrelViewControllerRef controller, HWND,
                                                          UINT message, WPARAM wparam,
                                                          LPARAM lparam, LRESULT*) {
    // Returning false leaves the message to the host, which goes on with its own handling; the
    // result pointer is therefore not written.
    controller->child->offerTopLevelMessage(message, wparam, lparam);
    return false;
}

} // extern "C"
