// The yardstick for the start-up benchmark: the least a Qt Quick program does to put one
// window with the same content on the screen, then it reports its memory and ends. An argument
// names another root document of its resources.
#include <cstdio>
#include <QFile>
#include <QGuiApplication>
#include <QQuickView>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Root.qml");
    view.setSource(QUrl(QStringLiteral("qrc:/zestrel_startup/") + root));
    view.setTitle(QStringLiteral("Zestrel"));
    view.setGeometry(10, 10, 1280, 720);
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &application,
        [] {
            QFile status(QStringLiteral("/proc/self/status"));
            QByteArray report;
            if (status.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith("VmRSS:") || line.startsWith("VmHWM:"))
                        report += ' ' + line.simplified().replace(": ", "=").replace(" kB", "");
            }
            std::printf("first frame%s\n", report.constData());
            std::fflush(stdout);
            QCoreApplication::quit();
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    view.show();
    return application.exec();
}
