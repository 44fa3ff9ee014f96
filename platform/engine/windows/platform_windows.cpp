#include "engine/engine_error.h"
#include "engine/engine_platform.h"
#include "engine/handles.h"
#include "engine/windows/embedded_view.h"
#include "engine/windows/monitor_dpi.h"

#include <cstdio>
#include <io.h>
#include <iostream>
#include <QGuiApplication>
#include <QScreen>
#include <QtMath>
#include <string>
#include <vector>

// Windows: the host is plain Win32. The engine runs Qt in it, with an application object of its
// own, and the view in a child window that the host holds. The host's message loop drives Qt's
// events: Qt's dispatcher takes its posted events, timers and sockets through the thread's
// message queue and serves them from any message loop.

namespace zestrel::engine {

namespace {

std::string programPath() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return "quirlo_app";
        if (length < path.size())
            return QString::fromWCharArray(path.data(), static_cast<qsizetype>(length))
                .toLocal8Bit()
                .toStdString();
        path.resize(path.size() * 2);
    }
}

std::shared_ptr<QGuiApplication> createApplication() {
    // Qt keeps argc and argv for the application's lifetime; the application's own arguments
    // reach the module through the engine properties, never through these.
    static std::string program;
    static char platformOption[] = "-platform";
    // Dark window parts and a dark palette while Windows is set to dark apps, as Qt does on
    // Linux; the palette is what the app's "system" appearance follows.
    static char platformValue[] = "windows:darkmode=2";
    static char* argv[4];
    static int argc;
    program = programPath();
    argv[0] = program.data();
    argv[1] = platformOption;
    argv[2] = platformValue;
    argv[3] = nullptr;
    argc = 3;
    return std::make_shared<QGuiApplication>(argc, argv);
}

} // namespace

// Made by the first engine and shared by every engine after it; it goes with the last one, while
// the host still runs, rather than with the process.
std::shared_ptr<QGuiApplication> acquireApplication() {
    static std::weak_ptr<QGuiApplication> ours;
    if (std::shared_ptr<QGuiApplication> application = ours.lock())
        return application;
    if (QCoreApplication::instance()) {
        // A host that runs Qt itself keeps its application object.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            throw EngineError("the engine needs a QGuiApplication, not a QCoreApplication");
        return nullptr;
    }
    std::shared_ptr<QGuiApplication> application = createApplication();
    ours = application;
    return application;
}

std::unique_ptr<ViewController> createViewController(std::unique_ptr<Engine> engine, int width,
                                                     int height) {
    // The host counts physical pixels, Qt lays out in device-independent ones: those of the
    // primary screen until the view's window has its size, which Qt then measures itself.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    auto controller = std::make_unique<ViewController>(
        std::move(engine), QSize(qCeil(width / ratio), qCeil(height / ratio)));
    controller->setHost(
        std::make_unique<windows::EmbeddedView>(*controller->view(), width, height));
    return controller;
}

} // namespace zestrel::engine

using namespace zestrel::engine;

namespace {

void reportError(const char* message) {
    std::fprintf(stderr, "zestrel engine: %s\n", message);
    std::fflush(stderr);
}

// The host links its C runtime statically, so its freopen may not reach the runtime this engine
// and Qt write through. Streams of a program started without a console lead nowhere: point them
// at the console the host has now.
void reopenOnConsole(FILE* stream) {
    const int descriptor = _fileno(stream);
    if (descriptor >= 0) {
        const intptr_t handle = _get_osfhandle(descriptor);
        if (handle != -1 && handle != -2)
            return;
    }
    if (!std::freopen("CONOUT$", "w", stream))
        reportError("the output streams could not be opened on the console");
}

} // namespace

extern "C" {

// The child window the view is in; its foreign window is the view's parent.
ZestrelNativeWindow zestrel_view_get_native_window(ZestrelViewRef view) {
    const QQuickView* quickView = fromHandle(view);
    const QWindow* window = quickView->parent() ? quickView->parent() : quickView;
    return reinterpret_cast<HWND>(window->winId());
}

bool zestrel_view_controller_handle_top_level_window_proc(ZestrelViewControllerRef controller,
                                                          HWND hwnd, UINT message, WPARAM wparam,
                                                          LPARAM lparam, LRESULT* result) {
    try {
        auto* embedded = dynamic_cast<windows::EmbeddedView*>(fromHandle(controller)->host());
        return embedded && embedded->handleTopLevelMessage(hwnd, message, wparam, lparam, result);
    } catch (const std::exception& error) {
        reportError(error.what());
        return false;
    }
}

// Qt 6.4 has no public call that reads the installed fonts anew: a font installed while the
// program runs is seen from its next start.
void zestrel_engine_reload_system_fonts(ZestrelEngineRef) {}

void zestrel_engine_resync_output_streams(void) {
    if (!GetConsoleWindow())
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    reopenOnConsole(stdout);
    reopenOnConsole(stderr);
    std::ios::sync_with_stdio();
}

unsigned zestrel_get_dpi_for_monitor(void* monitor) {
    return windows::dpiForMonitor(static_cast<HMONITOR>(monitor));
}

} // extern "C"
