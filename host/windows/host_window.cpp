/*
 * Fills a Win32 top-level window with the engine's view. The base class's create calls
 * onWindowCreated, which builds the engine and its controller, installs the view as child content
 * and requests a frame; the frame callback then shows the window. From then on the controller is
 * offered each message before the base class, until onWindowDestroyed releases it.
 */
#include "host_window.h"

#include <utility>
#include <vector>

namespace zestrel::host {

namespace {

// The C strings are borrowed from the bundle for this call only; zestrel_engine_create makes its
// own copies.
ZestrelEngineRef createEngine(const BundleDescription& bundle) {
    std::vector<const char*> argv;
    argv.reserve(bundle.entryArguments.size());
    for (const std::string& argument : bundle.entryArguments)
        argv.push_back(argument.c_str());
    ZestrelEngineProperties properties{};
    properties.assets_path = bundle.assetsPath.c_str();
    properties.icu_data_path = bundle.icuDataPath.c_str();
    properties.module_path = bundle.modulePath.c_str();
    properties.entrypoint_argc = static_cast<int>(argv.size());
    properties.entrypoint_argv = argv.data();
    return zestrel_engine_create(&properties);
}

} // namespace

HostWindow::HostWindow(BundleDescription bundle)
    : bundle_(std::move(bundle)) {}

// The window is torn down here, while the overrides still belong to this object.
HostWindow::~HostWindow() {
    // Left to the base destructor, the virtual call would reach only the base's onWindowDestroyed
    // and controller_ would never be released.
    destroy();
}

bool HostWindow::onWindowCreated() {
    if (!Win32Window::onWindowCreated())
        return false;

    const RECT area = clientArea();
    ZestrelEngineRef engine = createEngine(bundle_);
    if (!engine)
        return false;
    // Ownership of the engine moves to the controller here, also on failure, so the early returns
    // have no engine to destroy.
    controller_ =
        zestrel_view_controller_create(area.right - area.left, area.bottom - area.top, engine);
    // An incomplete controller is kept in controller_; onWindowDestroyed releases it when this
    // object is destroyed.
    if (!controller_ || !zestrel_view_controller_get_engine(controller_) ||
        !zestrel_view_controller_get_view(controller_))
        return false;
    engine = zestrel_view_controller_get_engine(controller_);

    for (const char* plugin : {ZESTREL_PLUGIN_DEEP_LINKS, ZESTREL_PLUGIN_CONNECTIVITY,
                               ZESTREL_PLUGIN_SHARE, ZESTREL_PLUGIN_URL_OPENER})
        zestrel_engine_register_plugin(engine, plugin);

    setChildContent(static_cast<HWND>(
        zestrel_view_get_native_window(zestrel_view_controller_get_view(controller_))));

    // Set before the redraw is requested, so that the first frame finds the callback in place.
    zestrel_engine_set_next_frame_callback(engine, &HostWindow::showAfterFirstFrame, this);
    // Produces the first frame even when nothing else would ask for one yet.
    zestrel_view_controller_force_redraw(controller_);
    return true;
}

void HostWindow::showAfterFirstFrame(void* self) {
    ShowWindow(static_cast<HostWindow*>(self)->handle(), SW_SHOWNORMAL);
}

// Runs more than once for one window: destroy calls it, and the WM_DESTROY that follows calls
// destroy again. Clearing the pointer leaves the repeat nothing to release.
void HostWindow::onWindowDestroyed() {
    if (controller_) {
        zestrel_view_controller_destroy(controller_);
        controller_ = nullptr;
    }
    Win32Window::onWindowDestroyed();
}

LRESULT HostWindow::messageHandler(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) noexcept {
    // Messages also arrive while the window is being created and after the controller is gone, so
    // the pointer is null at times.
    if (controller_) {
        LRESULT result = 0;
        // A true return means the engine has answered the message, and nothing below sees it.
        if (zestrel_view_controller_handle_top_level_window_proc(controller_, window, message,
                                                                 wparam, lparam, &result))
            return result;
    }
    // No return here: the base class still gets the message after the fonts are reloaded.
    if (message == WM_FONTCHANGE && controller_)
        zestrel_engine_reload_system_fonts(zestrel_view_controller_get_engine(controller_));
    return Win32Window::messageHandler(window, message, wparam, lparam);
}

} // namespace zestrel::host
