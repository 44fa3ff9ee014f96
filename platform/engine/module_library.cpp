/*
 * Loads a module library and resolves its entry, throwing a separate message for a missing file, a
 * failed load and a missing entry. The engine calls it on a second thread, so errors surface when
 * the future is read.
 */
#include "engine/module_library.h"

#include "engine/engine_error.h"

#include <QFileInfo>
#include <QLibrary>

namespace zestrel::engine {

ModuleMain loadModule(const QString& path) {
    if (!QFileInfo(path).isFile())
        throw EngineError(
            QStringLiteral("the application module %1 does not exist").arg(path).toStdString());
    // Destroying a QLibrary does not unload it, so the returned pointer stays valid.
    QLibrary library(path);
    if (!library.load())
        throw EngineError(QStringLiteral("the application module %1 could not be loaded: %2")
                              .arg(path, library.errorString())
                              .toStdString());
    const auto entry = reinterpret_cast<ModuleMain>(library.resolve(moduleMainSymbol));
    if (!entry)
        throw EngineError(QStringLiteral("the application module %1 has no entry %2")
                              .arg(path, QLatin1String(moduleMainSymbol))
                              .toStdString());
    return entry;
}

} // namespace zestrel::engine
