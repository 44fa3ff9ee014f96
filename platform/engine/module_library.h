#pragma once

#include "engine/module_context.h"

#include <QString>

namespace zestrel::engine {

// Loads the application module from `path` and finds its entry. The library stays loaded for
// the rest of the process: the types it registered with Qt must outlive every engine.
// Throws EngineError when the file cannot be loaded or has no entry.
ModuleMain loadModule(const QString& path);

} // namespace zestrel::engine
