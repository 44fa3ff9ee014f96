/*
 * Runs the backend as a console process: options are parsed, the backend is started, its URL and
 * anon key are printed, and the Qt event loop runs until a signal ends it. A signal handler may do
 * very little, so it writes one byte to a socket pair and a notifier on the other end calls quit()
 * from the loop. Exit codes are 0 for version and usage output, 2 for bad options and 1 for a
 * failed start.
 */
#include "server/backend_app.h"
#include "server/backend_options.h"
#include "zestrel_version.h"

#include <csignal>
#include <cstdio>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // write() is async-signal-safe, unlike Qt calls. A handler has nowhere to report a failure, so
    // the result is dropped.
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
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
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    // A signal that comes before the loop runs leaves its byte in the socket, so the notifier
    // still fires later.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    zestrel::backend::BackendApp backend(*options);
    try {
        backend.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zestrel-backend: %s\n", e.what());
        // start() may have failed halfway, so stop() has to cope with a partly started backend.
        backend.stop();
        return 1;
    }
    std::printf("zestrel-backend ready\nurl: %s\nanon key: %s\n", qPrintable(backend.url()),
                backend.anonKey().constData());
    // Piped stdout is block-buffered; without the flush a parent process could wait for "ready"
    // until exit.
    std::fflush(stdout);
    const int code = app.exec();
    backend.stop();
    return code;
}
