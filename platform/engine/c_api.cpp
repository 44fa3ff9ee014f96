/*
 * Exposes the C++ engine through C functions that convert between opaque handles and objects.
 * Creating an engine or controller, registering a plugin and setting the frame callback catch
 * standard exceptions, print them to stderr and, where there is a result, return null or false. An
 * engine belongs to the caller until zestrel_view_controller_create takes it; after that, the
 * controller is the one object the caller destroys.
 */
#include "engine/engine_error.h"
#include "engine/engine_platform.h"
#include "engine/handles.h"

#include <cstdio>

// The portable half of the interface; each platform's file has the rest.

using namespace zestrel::engine;

namespace {

void reportError(const char* message) {
    std::fprintf(stderr, "zestrel engine: %s\n", message);
    std::fflush(stderr);
}

// Null becomes a null QString, so a property left unset does not crash the conversion.
QString fromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

extern "C" {

// The properties pointer must not be null, though its strings may be. All text is copied, so the
// caller may free its buffers after the call. Exactly entrypoint_argc entries are read; no closing
// null is needed.
ZestrelEngineRef zestrel_engine_create(const ZestrelEngineProperties* properties) {
    try {
        EngineProperties engineProperties;
        engineProperties.assetsPath = fromUtf8(properties->assets_path);
        engineProperties.icuDataPath = fromUtf8(properties->icu_data_path);
        engineProperties.modulePath = fromUtf8(properties->module_path);
        for (int i = 0; i < properties->entrypoint_argc; ++i)
            engineProperties.arguments.append(fromUtf8(properties->entrypoint_argv[i]));
        return toHandle(new Engine(std::move(engineProperties)));
    } catch (const std::exception& error) {
        reportError(error.what());
        return nullptr;
    }
}

// Only for an engine that was not handed to a controller; otherwise it would be deleted twice.
void zestrel_engine_destroy(ZestrelEngineRef engine) {
    delete fromHandle(engine);
}

ZestrelViewControllerRef zestrel_view_controller_create(int width, int height,
                                                        ZestrelEngineRef engine) {
    // Taken over before anything can fail, so a failed call frees the engine too and the caller
    // must not use the handle again.
    std::unique_ptr<Engine> owned(fromHandle(engine));
    if (!owned) {
        reportError("a view controller needs an engine");
        return nullptr;
    }
    try {
        // release passes the new controller to the caller, who ends it with
        // zestrel_view_controller_destroy.
        return toHandle(createViewController(std::move(owned), width, height).release());
    } catch (const std::exception& error) {
        reportError(error.what());
        return nullptr;
    }
}

void zestrel_view_controller_destroy(ZestrelViewControllerRef controller) {
    delete fromHandle(controller);
}

// The handle is borrowed: it stays the controller's and must not be passed to
// zestrel_engine_destroy.
ZestrelEngineRef zestrel_view_controller_get_engine(ZestrelViewControllerRef controller) {
    return toHandle(fromHandle(controller)->engine());
}

ZestrelViewRef zestrel_view_controller_get_view(ZestrelViewControllerRef controller) {
    return toHandle(fromHandle(controller)->view());
}

void zestrel_view_controller_force_redraw(ZestrelViewControllerRef controller) {
    fromHandle(controller)->forceRedraw();
}

// A failure leaves the engine in place, so the caller can go on without that plugin.
bool zestrel_engine_register_plugin(ZestrelEngineRef engine, const char* name) {
    try {
        fromHandle(engine)->registerPlugin(fromUtf8(name));
        return true;
    } catch (const std::exception& error) {
        reportError(error.what());
        return false;
    }
}

void zestrel_engine_set_next_frame_callback(ZestrelEngineRef engine, ZestrelFrameCallback callback,
                                            void* user_data) {
    try {
        // A null callback is passed on as an empty one; wrapped in the lambda it would look set
        // and call through a null pointer.
        if (!callback)
            fromHandle(engine)->setNextFrameCallback(nullptr);
        else
            fromHandle(engine)->setNextFrameCallback(
                [callback, user_data] { callback(user_data); });
    } catch (const std::exception& error) {
        reportError(error.what());
    }
}

} // extern "C"
