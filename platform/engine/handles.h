/*
 * Converts between the C interface's handle types and the engine's pointers, with overloads chosen
 * by argument type. The casts check nothing and transfer no ownership; null stays null.
 */
#pragma once

#include "engine/engine.h"
#include "engine/view_controller.h"
#include "engine/zestrel_engine.h"

// The C interface's opaque handles are the engine's own objects.
namespace zestrel::engine {

inline Engine* fromHandle(ZestrelEngineRef engine) {
    return reinterpret_cast<Engine*>(engine);
}
inline ZestrelEngineRef toHandle(Engine* engine) {
    return reinterpret_cast<ZestrelEngineRef>(engine);
}
inline ViewController* fromHandle(ZestrelViewControllerRef controller) {
    return reinterpret_cast<ViewController*>(controller);
}
inline ZestrelViewControllerRef toHandle(ViewController* controller) {
    return reinterpret_cast<ZestrelViewControllerRef>(controller);
}
// The handle holds a QQuickView address exactly, so convert to a base class such as QWindow only
// after this cast.
inline QQuickView* fromHandle(ZestrelViewRef view) {
    return reinterpret_cast<QQuickView*>(view);
}
inline ZestrelViewRef toHandle(QQuickView* view) {
    return reinterpret_cast<ZestrelViewRef>(view);
}

} // namespace zestrel::engine
