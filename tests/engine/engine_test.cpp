/*
 * Runs the engine as a host does, through its C interface, with small test modules in place of the
 * application. A typical test creates an engine and a view controller, which loads and runs the
 * module, then asks for a redraw and turns the event loop until the frame callback has counted a
 * frame. Environment variables tell the module how to behave, so they have to be set before the
 * view controller is created. All tests share one process: those variables and Qt's network
 * information instance carry over from one test to the next unless reset.
 */
#include "engine/handles.h"
#include "services/service_registry.h"

#include <QFile>
#include <QNetworkInformation>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

using namespace zestrel::engine;

namespace {

// Target of the frame callback. `view` must be set before the callback is installed, because
// onFrame uses it without a check.
struct Frames {
    int delivered = 0;
    bool visibleWhenDelivered = true;
    QQuickView* view = nullptr;

    static void onFrame(void* self) {
        auto* frames = static_cast<Frames*>(self);
        ++frames->delivered;
        frames->visibleWhenDelivered = frames->view->isVisible();
    }
};

// The properties hold bare pointers into `module`, `utf8` and `argv`, which end with this
// function, so they are good only during zestrel_engine_create. The argument list carries no
// program name: two arguments give an argc of 2.
ZestrelEngineRef createEngine(const QString& modulePath, const QStringList& arguments = {}) {
    const QByteArray module = modulePath.toUtf8();
    std::vector<QByteArray> utf8;
    for (const QString& argument : arguments)
        utf8.push_back(argument.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& argument : utf8)
        argv.push_back(argument.constData());
    ZestrelEngineProperties properties{};
    properties.assets_path = "";
    properties.icu_data_path = "";
    properties.module_path = module.constData();
    properties.entrypoint_argc = static_cast<int>(argv.size());
    properties.entrypoint_argv = argv.data();
    return zestrel_engine_create(&properties);
}

// One engine with its view controller, through the C interface as a host uses it.
struct Started {
    // Null when creation failed; the accessors below do not check for that.
    ZestrelViewControllerRef controller = nullptr;

    explicit Started(const QString& modulePath, const QStringList& arguments = {})
        : controller(
              zestrel_view_controller_create(640, 480, createEngine(modulePath, arguments))) {}
    // Destroys only the controller; zestrel_engine_destroy is called just for an engine that was
    // given to no controller.
    ~Started() {
        if (controller)
            zestrel_view_controller_destroy(controller);
    }
    ZestrelEngineRef engine() const { return zestrel_view_controller_get_engine(controller); }
    // static_cast checks nothing at run time: this holds only as long as the native window is a
    // QWindow that is in fact a QQuickView.
    QQuickView* view() const {
        return static_cast<QQuickView*>(static_cast<QWindow*>(
            zestrel_view_get_native_window(zestrel_view_controller_get_view(controller))));
    }
    ViewController* viewController() const { return fromHandle(controller); }
};

QColor centre(const QImage& image) {
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

class EngineTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, failed ones too, so a mode
    // does not reach the next test.
    void cleanup() { qunsetenv("ZESTREL_TEST_MODULE_MODE"); }

    // The module's colour and that of the failure screen differ, so the centre pixel alone tells
    // which of the two was rendered.
    void firstFrameIsRenderedWhileHidden_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QColor>("content");
        QTest::newRow("module shows its root at once") << "show" << QColor("#c84b31");
        QTest::newRow("module shows a root it has compiled ahead")
            << "prepared" << QColor("#c84b31");
        QTest::newRow("module shows its root after an asynchronous start")
            << "late" << QColor("#c84b31");
        QTest::newRow("module fails: the failure is shown") << "fail" << QColor("#fffbff");
        QTest::newRow("root does not load: the failure is shown") << "broken" << QColor("#fffbff");
    }

    void firstFrameIsRenderedWhileHidden() {
        QFETCH(QString, mode);
        QFETCH(QColor, content);
        qputenv("ZESTREL_TEST_MODULE_MODE", mode.toUtf8());
        Started started(QStringLiteral(TEST_MODULE));
        QVERIFY(started.controller);
        QQuickView* view = started.view();
        QVERIFY(!view->isVisible());

        QImage hiddenFrame;
        bool visibleWhenRendered = true;
        // Connected before the redraw is asked for, so that the frame cannot be missed; visibility
        // is noted inside the handler because it could change later.
        connect(started.viewController(), &ViewController::hiddenFrameRendered, this,
                [&](const QImage& frame) {
                    hiddenFrame = frame;
                    visibleWhenRendered = view->isVisible();
                });
        Frames frames;
        frames.view = view;
        zestrel_engine_set_next_frame_callback(started.engine(), &Frames::onFrame, &frames);
        zestrel_view_controller_force_redraw(started.controller);
        if (mode == QLatin1String("late")) {
            // Nothing to show yet: the host must not be told of a blank frame.
            QTest::qWait(30);
            QCOMPARE(frames.delivered, 0);
        }

        QTRY_COMPARE(frames.delivered, 1);
        QVERIFY(!frames.visibleWhenDelivered);
        QVERIFY(!visibleWhenRendered);
        // The image is measured in device pixels: 640 by 480 at a ratio of 1, 1280 by 960 at 2.
        QCOMPARE(hiddenFrame.size(), QSize(640, 480) * view->devicePixelRatio());
        QCOMPARE(centre(hiddenFrame), content);

        // Once only: a later redraw does not call again.
        zestrel_view_controller_force_redraw(started.controller);
        QTest::qWait(30);
        QCOMPARE(frames.delivered, 1);
    }

    void frameOfAShownWindowComesFromTheRenderLoop() {
        Started started(QStringLiteral(TEST_MODULE));
        QQuickView* view = started.view();
        view->show();
        // The window has to be on the screen before the redraw, otherwise this could test the
        // hidden case again.
        QVERIFY(QTest::qWaitForWindowExposed(view));
        bool hiddenFrame = false;
        connect(started.viewController(), &ViewController::hiddenFrameRendered, this,
                [&] { hiddenFrame = true; });
        Frames frames;
        frames.view = view;
        zestrel_engine_set_next_frame_callback(started.engine(), &Frames::onFrame, &frames);
        zestrel_view_controller_force_redraw(started.controller);
        QTRY_COMPARE(frames.delivered, 1);
        QVERIFY(!hiddenFrame);
        QCOMPARE(centre(view->grabWindow()), QColor("#c84b31"));
    }

    void moduleReceivesTheArguments() {
        QTemporaryDir directory;
        const QString report = directory.filePath(QStringLiteral("arguments"));
        qputenv("ZESTREL_TEST_MODULE_REPORT", report.toUtf8());
        const QStringList arguments{QStringLiteral("--backend-url"),
                                    QStringLiteral("http://127.0.0.1:9"), QString(),
                                    QStringLiteral("Grüße 🍲")};
        Started started(QStringLiteral(TEST_MODULE), arguments);
        // Unset before the first check, since a failing QVERIFY returns at once and cleanup resets
        // only the mode.
        qunsetenv("ZESTREL_TEST_MODULE_REPORT");
        QVERIFY(started.controller);
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList received;
        // The report has one line of hex per argument. Four lines that each end in a newline split
        // into five pieces; removeLast drops the empty fifth, while the empty third argument
        // stays.
        for (const QByteArray& line : file.readAll().split('\n'))
            received.append(QString::fromUtf8(QByteArray::fromHex(line)));
        received.removeLast();
        QCOMPARE(received, arguments);
        QCOMPARE(fromHandle(started.engine())->qmlEngine(),
                 started.view()->engine()); // the module's engine is the view's
    }

    // The module's own QML modules are found without the module touching the import paths,
    // which the QML loader may be reading by the time the module runs.
    void moduleImportPathIsSetByTheEngine() {
        Started started(QStringLiteral(TEST_MODULE));
        QVERIFY(started.controller);
        QVERIFY(started.view()->engine()->importPathList().contains(
            QString::fromLatin1(moduleImportPath)));
    }

    // The paths fail at different points: no file, a library that lacks the entry function, and a
    // file that exists but cannot be loaded as a library.
    void unusableModuleFailsTheViewController_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/data/app.so");
        QTest::newRow("library without entry") << QStringLiteral(NO_ENTRY_MODULE);
        QTest::newRow("not a library") << QStringLiteral(__FILE__);
    }

    void unusableModuleFailsTheViewController() {
        QFETCH(QString, path);
        ZestrelEngineRef engine = createEngine(path);
        QVERIFY(engine); // the module is loaded when the engine starts running
        QVERIFY(!zestrel_view_controller_create(640, 480, engine));
    }

    void pluginsAreRegisteredByNameOnARunningEngine() {
        ZestrelEngineRef idle = createEngine(QStringLiteral(TEST_MODULE));
        // Registering needs a running engine, and this one has no view controller; for the same
        // reason it is destroyed by hand.
        QVERIFY(!zestrel_engine_register_plugin(idle, ZESTREL_PLUGIN_SHARE));
        zestrel_engine_destroy(idle);

        Started started(QStringLiteral(TEST_MODULE));
        const QStringList order{ZESTREL_PLUGIN_DEEP_LINKS, ZESTREL_PLUGIN_CONNECTIVITY,
                                ZESTREL_PLUGIN_SHARE, ZESTREL_PLUGIN_URL_OPENER};
        for (const QString& name : order)
            QVERIFY(zestrel_engine_register_plugin(started.engine(), name.toUtf8().constData()));
        // A name already taken and an unknown one are refused, and the comparison of names below
        // shows that neither left an entry.
        QVERIFY(!zestrel_engine_register_plugin(started.engine(), ZESTREL_PLUGIN_SHARE));
        QVERIFY(!zestrel_engine_register_plugin(started.engine(), "zestrel.unknown"));

        // The module finds them through its QML engine.
        const auto* registry =
            zestrel::services::ServiceRegistry::of(fromHandle(started.engine())->qmlEngine());
        QVERIFY(registry);
        QCOMPARE(registry->names(), order);
        QObject* connectivity = registry->service(QStringLiteral(ZESTREL_PLUGIN_CONNECTIVITY));
        QVERIFY(connectivity);
        // isValid tells only that the property exists, not whether the system is online.
        QVERIFY(connectivity->property("online").isValid());
    }

    // The system's network backend is slow to load: it waits until a frame is on the screen.
    void networkBackendLoadsOnceAFrameIsShown() {
        if (QNetworkInformation::availableBackends().isEmpty())
            QSKIP("this system has no network information backend");
        // The instance belongs to the whole process, and Qt Test runs the functions in the order
        // declared. An earlier test that showed a window with the connectivity plugin registered
        // could make this fail; the one above registers it but does not show its window.
        QVERIFY(!QNetworkInformation::instance());
        Started started(QStringLiteral(TEST_MODULE));
        QVERIFY(zestrel_engine_register_plugin(started.engine(), ZESTREL_PLUGIN_CONNECTIVITY));
        Frames frames;
        frames.view = started.view();
        zestrel_engine_set_next_frame_callback(started.engine(), &Frames::onFrame, &frames);
        zestrel_view_controller_force_redraw(started.controller);
        QTRY_COMPARE(frames.delivered, 1);
        // Lets pending events run, so that a load wrongly started by the hidden frame has time to
        // show up.
        QTest::qWait(30);
        QVERIFY(!QNetworkInformation::instance()); // the hidden frame is not on the screen

        started.view()->show();
        QTRY_VERIFY(QNetworkInformation::instance());
    }
};

QTEST_MAIN(EngineTest)
#include "engine_test.moc"
