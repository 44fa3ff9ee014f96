#include "engine/engine_error.h"
#include "engine/engine_platform.h"
#include "engine/handles.h"

#include <QGuiApplication>
#include <QScreen>

// Linux: the host is a Qt program that owns the application object and shows the view itself as
// its top-level window.

namespace zestrel::engine {

std::shared_ptr<QGuiApplication> acquireApplication() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw EngineError("the host must create the QGuiApplication before the engine");
    return nullptr;
}

std::unique_ptr<ViewController> createViewController(std::unique_ptr<Engine> engine, int width,
                                                     int height) {
    return std::make_unique<ViewController>(std::move(engine), QSize(width, height));
}

} // namespace zestrel::engine

using namespace zestrel::engine;

extern "C" {

ZestrelNativeWindow zestrel_view_get_native_window(ZestrelViewRef view) {
    return static_cast<QWindow*>(fromHandle(view));
}

// Qt follows fontconfig itself; nothing is cached here that a font change would make stale.
void zestrel_engine_reload_system_fonts(ZestrelEngineRef) {}

// The C and C++ streams share their buffers already on this platform.
void zestrel_engine_resync_output_streams(void) {}

unsigned zestrel_get_dpi_for_monitor(void* monitor) {
    const QScreen* screen =
        monitor ? static_cast<const QScreen*>(monitor) : QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    return static_cast<unsigned>(qRound(96 * screen->devicePixelRatio()));
}

} // extern "C"
