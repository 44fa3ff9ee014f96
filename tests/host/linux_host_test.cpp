/*
 * Tests the Linux host at two levels: inside this process, where a LinuxHost is started and its
 * window watched, and as the finished program, run as a child process from a temporary bundle.
 * Both steer the test module through environment variables, which are set before the start. The
 * program test judges the run from outside: by exit code, by the two output streams and by a
 * report file with the arguments that arrived.
 */
#include "linux_host.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <QWindow>

using zestrel::host::BundleDescription;
using zestrel::host::LinuxHost;

namespace {

// A bundle as it is shipped: the program, and data/app.so beside it.
struct Bundle {
    // Deletes the whole folder when the Bundle goes out of scope, so the object must outlive the
    // process started from it.
    QTemporaryDir directory;
    QString program;

    explicit Bundle(const QString& module) {
        program = directory.filePath(QStringLiteral("quirlo_app"));
        QFile::copy(QStringLiteral(QUIRLO_APP), program);
        QDir(directory.path()).mkdir(QStringLiteral("data"));
        // An empty module name leaves the link out, which is how the row for the missing module
        // gets its bundle.
        if (!module.isEmpty())
            QFile::link(module, directory.filePath(QStringLiteral("data/app.so")));
    }
};

} // namespace

class LinuxHostTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and row, even a failed one, so the "late" mode
    // does not leak into the next test.
    void cleanup() { qunsetenv("ZESTREL_TEST_MODULE_MODE"); }

    void windowAppearsOnlyAfterTheFirstFrame() {
        // An asynchronous start leaves time in which the window must stay hidden.
        qputenv("ZESTREL_TEST_MODULE_MODE", "late");
        BundleDescription bundle;
        bundle.modulePath = TEST_MODULE;
        LinuxHost host(bundle);
        // The spy is connected before the start so that no signal can be missed.
        QSignalSpy shown(&host, &LinuxHost::shown);
        QVERIFY(host.start(QStringLiteral("Zestrel"), QPoint(10, 10), QSize(1280, 720)));
        QWindow* window = host.window();
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        // Runs the event loop for 50 ms, which gives a window shown too early the chance to
        // appear.
        QTest::qWait(50);
        QVERIFY(!window->isVisible());

        QVERIFY(shown.wait());
        QVERIFY(window->isVisible());
        QCOMPARE(window->title(), QStringLiteral("Zestrel"));
        QCOMPARE(window->size(), QSize(1280, 720));
        QCOMPARE(window->position(), QPoint(10, 10));
    }

    void program_data() {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stderrText");
        QTest::newRow("module starts: first frame, then exit 0")
            << QStringLiteral(TEST_MODULE) << "show" << 0 << "";
        QTest::newRow("module start fails: its message is shown, exit 0")
            << QStringLiteral(TEST_MODULE) << "fail" << 0
            << "zestrel engine: Testmodul: Start fehlgeschlagen";
        QTest::newRow("module missing: exit 1") << ""
                                                << "show" << 1 << "does not exist";
        QTest::newRow("module without entry: exit 1")
            << QStringLiteral(NO_ENTRY_MODULE) << "show" << 1 << "has no entry zestrel_module_main";
    }

    void program() {
        QFETCH(QString, module);
        QFETCH(QString, mode);
        QFETCH(int, exitCode);
        QFETCH(QString, stderrText);
        Bundle bundle(module);
        const QString report = bundle.directory.filePath(QStringLiteral("arguments"));
        QProcess process;
        // The inherited environment is extended because setProcessEnvironment replaces it as a
        // whole, and the program may need the display and library settings.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZESTREL_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
        environment.insert(QStringLiteral("ZESTREL_TEST_MODULE_MODE"), mode);
        environment.insert(QStringLiteral("ZESTREL_TEST_MODULE_REPORT"), report);
        process.setProcessEnvironment(environment);
        const QStringList arguments{QStringLiteral("--backend-url"), QStringLiteral("äöü"),
                                    QString()};
        process.start(bundle.program, arguments);
        QVERIFY(process.waitForFinished(60000));
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == exitCode, qPrintable(errors));
        QVERIFY2(errors.contains(stderrText), qPrintable(errors));
        // Without a running module there is neither a first frame nor a report. The row whose
        // module fails to start exits with 0 and goes on to both checks.
        if (exitCode != 0)
            return;
        QVERIFY(QString::fromUtf8(process.readAllStandardOutput())
                    .contains(
                        QRegularExpression(QStringLiteral("^first frame VmHWM=\\d+ VmRSS=\\d+"))));
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList received;
        for (const QByteArray& line : file.readAll().split('\n'))
            received.append(QString::fromUtf8(QByteArray::fromHex(line)));
        // The report holds one hex-coded argument per line, so a line break in an argument could
        // not split it. The newline at the end yields one extra empty piece: three arguments give
        // four pieces, and the last is dropped. The empty third argument survives as an empty line
        // of its own.
        received.removeLast();
        QCOMPARE(received, arguments);
    }
};

// Unlike the guiless variant, this creates a GUI application, which QWindow needs.
QTEST_MAIN(LinuxHostTest)
#include "linux_host_test.moc"
