#pragma once

#include <functional>
#include <QString>
#include <QStringList>
#include <QUrl>

class QQmlEngine;

namespace zestrel::engine {

// What the engine hands an application module when it starts it. The engine keeps it alive
// for as long as the view exists, so a module may hold on to it across its asynchronous start.
struct ModuleContext {
    // The program's command-line arguments without the program path.
    QStringList arguments;
    // The engine all of the module's QML runs in; owned by the engine.
    QQmlEngine* qmlEngine = nullptr;
    // Shows `source` (a QML document whose root is an Item) as the view's content. The first
    // frame after this is the one the host waits for. A document prepared and still compiling
    // is shown once compiled: the call returns before.
    std::function<void(const QUrl& source)> showRoot;
    // Start-up failed before any UI: the engine reports `message` on stderr and shows it in
    // the view instead of leaving the window blank.
    std::function<void(const QString& message)> fail;
    // Starts compiling the QML document `source` in the background, so that showing it (as the
    // root, or from the root while it is being shown) waits less.
    std::function<void(const QUrl& source)> prepare;
};

// Where the engine finds the QML modules that a module brings in its resources (Qt's prefix).
inline constexpr char moduleImportPath[] = "qrc:/qt/qml";

// The module's one exported entry, looked up by name with C linkage.
using ModuleMain = void (*)(ModuleContext* context);
inline constexpr char moduleMainSymbol[] = "zestrel_module_main";

} // namespace zestrel::engine
