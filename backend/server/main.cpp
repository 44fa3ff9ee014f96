/*
 * Runs the backend as a console program: it reads the options, starts BackendApp, prints the
 * address and key, and waits in Qt's event loop until a stop signal quits it. The exit code is 0
 * for version and usage output, 2 for bad options and 1 for a failed start.
 */
#include "core/stop_signals.h"
#include "server/backend_app.h"
#include "server/backend_options.h"
#include "zestrel_version.h"

#include <cstdio>
#include <QCoreApplication>

int main(int argc, char** argv) {
    zestrel::backend::StopSignals::block();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zestrel-backend"));

    if (app.arguments().contains(QStringLiteral("--version"))) {
        std::printf("zestrel-backend %s\n", ZESTREL_PRODUCT_VERSION);
        return 0;
    }

    QString error;
    const auto options = zestrel::backend::parseBackendOptions(app.arguments(), error);
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return error.startsWith(QStringLiteral("Usage")) ? 0 : 2;
    }

    // Ctrl-C and SIGTERM end the event loop, so PostgreSQL is stopped on the way out.
    zestrel::backend::StopSignals stopSignals;
    if (!stopSignals.isValid())
        return 1;
    QObject::connect(&stopSignals, &zestrel::backend::StopSignals::received, &app,
                     &QCoreApplication::quit);

    zestrel::backend::BackendApp backend(*options);
    try {
        backend.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zestrel-backend: %s\n", e.what());
        // start() may have thrown halfway, so stop() runs on this path too.
        backend.stop();
        return 1;
    }
    std::printf("zestrel-backend ready\nurl: %s\nanon key: %s\n", qPrintable(backend.url()),
                backend.anonKey().constData());
    // Piped output is buffered; without the flush a waiting parent process would not see these
    // lines while the event loop runs.
    std::fflush(stdout);
    const int code = app.exec();
    backend.stop();
    return code;
}
