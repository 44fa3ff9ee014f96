/* The UI engine's embedding interface. Plain C with opaque handles, because on Windows the
 * host program and the engine are separate binaries that meet only by exported names. */
#ifndef ZESTREL_ENGINE_H
#define ZESTREL_ENGINE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#include <windows.h>
#if defined(ZESTREL_ENGINE_BUILD)
#define ZESTREL_ENGINE_API __declspec(dllexport)
#else
#define ZESTREL_ENGINE_API __declspec(dllimport)
#endif
#else
#define ZESTREL_ENGINE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZestrelEngine_* ZestrelEngineRef;
typedef struct ZestrelViewController_* ZestrelViewControllerRef;
typedef struct ZestrelView_* ZestrelViewRef;

/* On Windows the HWND of a child window, ready and shown, that the host makes a child of its own
 * window, sizes and focuses; the view's QWindow* on Linux, where it is the top-level window. */
typedef void* ZestrelNativeWindow;

typedef struct {
    /* Paths in UTF-8. The Unicode data file may be absent where the toolkit brings its own. */
    const char* assets_path;
    const char* icu_data_path;
    const char* module_path;
    /* The application's arguments, without the program path. */
    int entrypoint_argc;
    const char** entrypoint_argv;
} ZestrelEngineProperties;

typedef void (*ZestrelFrameCallback)(void* user_data);

/* Names under which the native plugins are registered, in the order the host registers them. */
#define ZESTREL_PLUGIN_DEEP_LINKS "zestrel.deep_links"
#define ZESTREL_PLUGIN_CONNECTIVITY "zestrel.connectivity"
#define ZESTREL_PLUGIN_SHARE "zestrel.share"
#define ZESTREL_PLUGIN_URL_OPENER "zestrel.url_opener"

/* Null on failure, reported on stderr. */
ZESTREL_ENGINE_API ZestrelEngineRef
zestrel_engine_create(const ZestrelEngineProperties* properties);
/* Only for an engine that no view controller took over. */
ZESTREL_ENGINE_API void zestrel_engine_destroy(ZestrelEngineRef engine);

/* Starts the engine with the application module in a view of the given size (physical pixels
 * on Windows, logical ones on Linux). Takes over the engine even when it fails; null on
 * failure, reported on stderr. */
ZESTREL_ENGINE_API ZestrelViewControllerRef zestrel_view_controller_create(int width, int height,
                                                                           ZestrelEngineRef engine);
/* Shuts the engine down with the view. */
ZESTREL_ENGINE_API void zestrel_view_controller_destroy(ZestrelViewControllerRef controller);
ZESTREL_ENGINE_API ZestrelEngineRef
zestrel_view_controller_get_engine(ZestrelViewControllerRef controller);
ZESTREL_ENGINE_API ZestrelViewRef
zestrel_view_controller_get_view(ZestrelViewControllerRef controller);
ZESTREL_ENGINE_API void zestrel_view_controller_force_redraw(ZestrelViewControllerRef controller);

ZESTREL_ENGINE_API ZestrelNativeWindow zestrel_view_get_native_window(ZestrelViewRef view);

/* Registers the native plugin `name` (one of ZESTREL_PLUGIN_*) on a running engine. False, with
 * a message on stderr, for an unknown name or an engine without a view. */
ZESTREL_ENGINE_API bool zestrel_engine_register_plugin(ZestrelEngineRef engine, const char* name);
/* `callback` runs once, on the UI thread, after the next frame has been rendered. */
ZESTREL_ENGINE_API void zestrel_engine_set_next_frame_callback(ZestrelEngineRef engine,
                                                               ZestrelFrameCallback callback,
                                                               void* user_data);
ZESTREL_ENGINE_API void zestrel_engine_reload_system_fonts(ZestrelEngineRef engine);

/* After the host has (re)opened its standard streams. */
ZESTREL_ENGINE_API void zestrel_engine_resync_output_streams(void);

/* Dots per inch of a monitor (HMONITOR on Windows, QScreen* on Linux; null for the primary one);
 * 96 when unknown. On Windows it needs no engine: the host sizes its window by it first. */
ZESTREL_ENGINE_API unsigned zestrel_get_dpi_for_monitor(void* monitor);

#if defined(_WIN32)
/* Offers a top-level window message to the engine first; true when it consumed it, with the
 * answer in *result. */
ZESTREL_ENGINE_API bool
zestrel_view_controller_handle_top_level_window_proc(ZestrelViewControllerRef controller, HWND hwnd,
                                                     UINT message, WPARAM wparam, LPARAM lparam,
                                                     LRESULT* result);
#endif

#ifdef __cplusplus
}
#endif

#endif
