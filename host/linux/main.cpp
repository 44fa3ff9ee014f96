#include "linux_host.h"

#include <cstdio>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QWindow>

namespace {

// For the start-up benchmark: the peak and current resident memory of this process.
QByteArray memoryReport() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    QByteArray report;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:") || line.startsWith("VmHWM:"))
            report += ' ' + line.simplified().replace(": ", "=").replace(" kB", "");
    }
    return report;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);

    zestrel::host::BundleDescription bundle = zestrel::host::makeBundleDescription(
        QCoreApplication::applicationDirPath().toStdString(), '/');
    // The toolkit has taken its own options out already.
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        bundle.entryArguments.push_back(arguments.at(i).toStdString());

    zestrel::host::LinuxHost host(std::move(bundle));
    if (!host.start(QStringLiteral("Zestrel"), QPoint(10, 10), QSize(1280, 720)))
        return 1;

    // Measuring start-up: end once the shown window has put its first frame on the screen.
    if (qEnvironmentVariableIsSet("ZESTREL_EXIT_AFTER_FIRST_FRAME")) {
        auto* view = qobject_cast<QQuickWindow*>(host.window());
        QObject::connect(&host, &zestrel::host::LinuxHost::shown, view, [view] {
            QObject::connect(
                view, &QQuickWindow::frameSwapped, qApp,
                [] {
                    std::printf("first frame%s\n", memoryReport().constData());
                    std::fflush(stdout);
                    QCoreApplication::quit();
                },
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        });
    }
    return application.exec();
}
