/*
 * Runs the engine in a Qt program with the engine's view as the top-level window. start creates
 * the engine, hands it to a view controller, registers the plugins, prepares the hidden window and
 * asks for a frame. When that frame is drawn, the engine's callback shows the window and emits
 * shown.
 */
#include "linux_host.h"

#include <QWindow>
#include <utility>
#include <vector>

namespace zestrel::host {

namespace {

// The C strings point into the bundle and argv is local; that is enough because
// zestrel_engine_create copies the text before it returns.
ZestrelEngineRef createEngine(const BundleDescription& bundle) {
    std::vector<const char*> argv;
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

LinuxHost::LinuxHost(BundleDescription bundle)
    : bundle_(std::move(bundle)) {}

LinuxHost::~LinuxHost() {
    if (controller_)
        zestrel_view_controller_destroy(controller_);
}

bool LinuxHost::start(const QString& title, QPoint origin, QSize size) {
    ZestrelEngineRef engine = createEngine(bundle_);
    if (!engine)
        return false;
    // The controller takes over the engine even when creation fails, so no path below destroys the
    // engine itself.
    controller_ = zestrel_view_controller_create(size.width(), size.height(), engine);
    // A controller that exists but is incomplete stays in controller_, and the destructor releases
    // it.
    if (!controller_ || !zestrel_view_controller_get_engine(controller_) ||
        !zestrel_view_controller_get_view(controller_))
        return false;
    engine = zestrel_view_controller_get_engine(controller_);

    for (const char* plugin : {ZESTREL_PLUGIN_DEEP_LINKS, ZESTREL_PLUGIN_CONNECTIVITY,
                               ZESTREL_PLUGIN_SHARE, ZESTREL_PLUGIN_URL_OPENER})
        zestrel_engine_register_plugin(engine, plugin);

    // The view is the top-level window here: Qt draws the frame and follows the screen's scale.
    window_ = static_cast<QWindow*>(
        zestrel_view_get_native_window(zestrel_view_controller_get_view(controller_)));
    window_->setTitle(title);
    window_->setGeometry(QRect(origin, size));

    // Registered before the redraw is requested, so the frame that request produces cannot be
    // missed. The engine keeps a bare pointer to this host.
    zestrel_engine_set_next_frame_callback(engine, &LinuxHost::showAfterFirstFrame, this);
    zestrel_view_controller_force_redraw(controller_);
    return true;
}

// window_ was set before the callback was registered, so it is not null here.
void LinuxHost::showAfterFirstFrame(void* self) {
    auto* host = static_cast<LinuxHost*>(self);
    host->window_->show();
    emit host->shown();
}

} // namespace zestrel::host
