// The entry the engine looks up in this library (engine/module_context.h).

#include "engine/module_context.h"
#include "main.h"
#include "shell/quirlo_app.h"
#include "shell/theme_fonts.h"

#include <optional>
#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>

void qml_register_types_Zestrel();

namespace zestrel {

namespace {

// What one run keeps alive: the application-wide container, holding the services made at
// start, and the root object inside it.
struct Run {
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QuirloApp> app;

    void start(std::shared_ptr<supabase::SupabaseClient> client) {
        container = std::make_unique<state::ProviderContainer>(runServices(std::move(client)));
        app = std::make_unique<QuirloApp>(*container);
    }

    // The root object goes before its container, and both while the application still runs.
    void end() {
        app.reset();
        container.reset();
    }
};

QCoro::Task<void> start(engine::ModuleContext* context) {
    auto run = std::make_shared<Run>();
    std::optional<QString> failure;
    // Every temporary is named: g++ 12 destroys temporaries of a co_await expression twice
    // when the awaited task throws.
    // main reads the arguments as a command line, program first; the engine hands them over
    // without it.
    const QStringList commandLine =
        QStringList{QCoreApplication::applicationFilePath()} + context->arguments;
    StartUi startUi = [context, run](std::shared_ptr<supabase::SupabaseClient> client) {
        run->start(std::move(client));
        // The first page compiles while the window's content is built.
        if (const QUrl first = run->app->bottomView(); context->prepare && !first.isEmpty())
            context->prepare(first);
        // While the window's content may still compile: the fonts of its text.
        loadThemeFonts();
        context->showRoot(QuirloApp::mainQmlUrl());
    };
    QCoro::Task<void> started = zestrel::main(commandLine, std::move(startUi));
    try {
        co_await std::move(started);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        context->fail(QStringLiteral("Zestrel konnte nicht starten: ") + *failure);
        co_return;
    }
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [run] { run->end(); });
}

} // namespace

} // namespace zestrel

extern "C" Q_DECL_EXPORT void zestrel_module_main(zestrel::engine::ModuleContext* context) {
    static bool registered = false;
    if (!registered) {
        qml_register_types_Zestrel();
        registered = true;
    }
    // The engine has it from the start; a bare QML engine may not. Changed only where missing:
    // the engine's QML loader may be reading the list already.
    const QString importPath = QString::fromLatin1(zestrel::engine::moduleImportPath);
    if (context->qmlEngine && !context->qmlEngine->importPathList().contains(importPath))
        context->qmlEngine->addImportPath(importPath);
    // The window's content compiles while the stored session is read.
    if (context->prepare)
        context->prepare(zestrel::QuirloApp::mainQmlUrl());
    zestrel::start(context);
}
