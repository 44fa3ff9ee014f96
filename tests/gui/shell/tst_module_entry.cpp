// The library as the engine loads it: by path, through its one exported entry.

#include "engine/module_context.h"
#include "shell/quirlo_app.h"

#include <QLibrary>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QtTest>

using namespace zestrel;

class TestModuleEntry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        qunsetenv("ZESTREL_BACKEND_URL");
        qunsetenv("ZESTREL_BACKEND_KEY");
        library_.setFileName(QStringLiteral(ZESTREL_APP_LIBRARY));
        QVERIFY2(library_.load(), qPrintable(library_.errorString()));
        entry_ = reinterpret_cast<engine::ModuleMain>(library_.resolve(engine::moduleMainSymbol));
        QVERIFY(entry_);
    }

    // Without backend settings the start fails before any UI, with a German message.
    void failureIsReported() {
        QQuickView view;
        QStringList shown, failures;
        engine::ModuleContext context{{},
                                      view.engine(),
                                      [&](const QUrl& url) { shown << url.toString(); },
                                      [&](const QString& message) { failures << message; },
                                      {}};
        entry_(&context);
        QTRY_COMPARE(failures.size(), 1);
        QVERIFY2(failures[0].startsWith("Zestrel konnte nicht starten: Backend nicht konfiguriert"),
                 qPrintable(failures[0]));
        QVERIFY(shown.isEmpty());
    }

    // With settings given as options the shell's root document is shown and builds; the backend
    // need not answer for that. The root and then the first page are handed over for compiling
    // ahead, both before the root is shown.
    void startShowsTheShell() {
        QQuickView view;
        QStringList failures;
        QUrl shown;
        QList<QUrl> prepared;
        qsizetype preparedBeforeShown = -1;
        engine::ModuleContext context{
            {"--backend-url", "http://127.0.0.1:9", "--backend-key", "public-key"},
            view.engine(),
            [&](const QUrl& url) {
                shown = url;
                preparedBeforeShown = prepared.size();
                view.setSource(url);
            },
            [&](const QString& message) { failures << message; },
            [&](const QUrl& url) { prepared << url; }};
        entry_(&context);
        QTRY_VERIFY(!shown.isEmpty());
        QVERIFY(failures.isEmpty());
        QCOMPARE(shown, QuirloApp::mainQmlUrl());
        const QList<QUrl> expected{QuirloApp::mainQmlUrl(), QuirloApp::moduleUrl(QStringLiteral(
                                                                "features/auth/LoginView.qml"))};
        QCOMPARE(prepared, expected);
        QCOMPARE(preparedBeforeShown, 2);
        QCOMPARE(view.status(), QQuickView::Ready);
        QCOMPARE(view.rootObject()->objectName(), "shell");
        QObject* pages = view.rootObject()->findChild<QObject*>("pageStack");
        QTRY_VERIFY(pages->property("currentItem").value<QObject*>());
        QCOMPARE(pages->property("currentItem").value<QObject*>()->property("title").toString(),
                 "Anmelden");

        // The run ends with the application: root object and container go while QML is still
        // around to let go of them.
        view.setSource({});
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
    }

private:
    QLibrary library_;
    engine::ModuleMain entry_ = nullptr;
};

QTEST_MAIN(TestModuleEntry)
#include "tst_module_entry.moc"
