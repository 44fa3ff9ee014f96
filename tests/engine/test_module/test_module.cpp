// An application module as small as it gets, for the engine and host tests. It writes the
// arguments it received (as hex UTF-8, one a line) to ZESTREL_TEST_MODULE_REPORT and behaves
// as ZESTREL_TEST_MODULE_MODE says: "show" (default) shows its root at once, "prepared" has it
// compiled ahead and asks for it while it still compiles, "late" has it compiled ahead and
// shows it after 100 ms as an asynchronous start would, "fail" fails, "broken" has a root that
// does not load compiled ahead, then shows it.
#include "engine/module_context.h"

#include <QFile>
#include <QTimer>

using zestrel::engine::ModuleContext;

namespace {

void recordArguments(const QStringList& arguments) {
    const QString path = qEnvironmentVariable("ZESTREL_TEST_MODULE_REPORT");
    if (path.isEmpty())
        return;
    QFile report(path);
    if (!report.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const QString& argument : arguments)
        report.write(argument.toUtf8().toHex() + '\n');
}

} // namespace

extern "C" Q_DECL_EXPORT void zestrel_module_main(ModuleContext* context) {
    recordArguments(context->arguments);
    const QString mode = qEnvironmentVariable("ZESTREL_TEST_MODULE_MODE");
    const QUrl root(QStringLiteral("qrc:/zestrel_test_module/TestRoot.qml"));
    if (mode == QLatin1String("fail"))
        context->fail(QStringLiteral("Testmodul: Start fehlgeschlagen"));
    else if (mode == QLatin1String("prepared")) {
        context->prepare(root);
        context->showRoot(root);
    } else if (mode == QLatin1String("late")) {
        context->prepare(root);
        QTimer::singleShot(100, [context, root] { context->showRoot(root); });
    } else if (mode == QLatin1String("broken")) {
        const QUrl broken(QStringLiteral("qrc:/zestrel_test_module/Broken.qml"));
        context->prepare(broken);
        context->showRoot(broken);
    } else
        context->showRoot(root);
}
