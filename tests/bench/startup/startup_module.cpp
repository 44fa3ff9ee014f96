// The same content as minimal_quick, as an application module, so that the benchmark sees
// what the host and the engine add.
#include "engine/module_context.h"

extern "C" Q_DECL_EXPORT void zestrel_module_main(zestrel::engine::ModuleContext* context) {
    context->showRoot(QUrl(QStringLiteral("qrc:/zestrel_startup/Root.qml")));
}
