// The shell in a window, signed out (the backend is not reachable and not needed).

#include "await_task.h"
#include "core/page_stack.h"
#include "core/preferences.h"
#include "core/router/app_routes.h"
#include "core/supabase_client.h"
#include "shell_window.h"
#include "supabase/network_http_client.h"
#include "supabase/session_storage.h"

#include <array>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

void forgetThemeMode() {
    QSettings(Preferences().fileName(), QSettings::NativeFormat).remove("theme_mode");
}

QPalette paletteWithWindow(QColor window, QColor text) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

} // namespace

class TestShell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        forgetThemeMode();
        // Nothing listens on the discard port; signed out, nothing is asked of it.
        awaitTask(initSupabase({QUrl("http://127.0.0.1:9"), "public-key"},
                               std::make_unique<supabase::NetworkHttpClient>(),
                               std::make_shared<supabase::MemorySessionStorage>()));
    }

    void cleanup() { forgetThemeMode(); }
    void cleanupTestCase() { resetSupabaseForTesting(); }

    // go, push and pop of the router move the window's page stack the same way.
    void pageStackFollowsTheRouter() {
        ShellWindow shell;
        QVERIFY(shell.loaded());
        QCOMPARE(shell.view->title(), "Zestrel");
        Router& router = *shell.app->router();
        QTRY_VERIFY(shell.currentPage());
        QCOMPARE(shell.currentPage()->property("title").toString(), "Anmelden");
        QCOMPARE(shell.stackDepth(), 1);

        router.push("/signup");
        QTRY_VERIFY(shell.stackIdle());
        QCOMPARE(shell.stackDepth(), 2);
        QCOMPARE(shell.currentPage()->property("title").toString(), "Registrieren");

        QVERIFY(router.pop());
        QTRY_VERIFY(shell.stackIdle());
        QCOMPARE(shell.stackDepth(), 1);
        QCOMPARE(shell.currentPage()->property("title").toString(), "Anmelden");

        router.push("/signup");
        router.go("/settings"); // gated: back to a fresh "/login"
        QTRY_VERIFY(shell.stackIdle());
        QCOMPARE(router.location(), "/login");
        QCOMPARE(shell.stackDepth(), 1);
        QCOMPARE(shell.currentPage()->property("title").toString(), "Anmelden");
    }

    // The stack's own rules: a view that cannot be built changes nothing, the last page stays,
    // only the top page is shown once the slide ends, a pop may come during a push's slide, and a
    // page that leaves is destroyed.
    void pageStackRules() {
        prepareShellQml();
        QTemporaryDir dir;
        const auto write = [&](const QString& name, const QByteArray& qml) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(qml);
            return QUrl::fromLocalFile(file.fileName());
        };
        const QUrl page = write("Page.qml", "import QtQuick\nItem { property string title }\n");
        const QUrl broken = write("Broken.qml", "import QtQuick\nItem { noSuchProperty: 1 }\n");

        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.resize(400, 300);
        QQmlComponent component(view.engine());
        component.setData("import Zestrel\nPageStack { width: 400; height: 300 }", QUrl());
        std::unique_ptr<PageStack> stack(qobject_cast<PageStack*>(component.create()));
        QVERIFY2(stack, qPrintable(component.errorString()));
        stack->setParentItem(view.contentItem());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto title = [&] { return stack->currentItem()->property("title").toString(); };

        stack->replaceAll(page, {{"title", "A"}});
        QPointer<QQuickItem> first = stack->currentItem();
        QCOMPARE(title(), "A");
        QCOMPARE(first->size(), QSizeF(400, 300));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("PageStack: cannot show .*Broken"));
        stack->push(broken, {}, true);
        QCOMPARE(stack->depth(), 1);
        QCOMPARE(title(), "A");

        stack->push(page, {{"title", "B"}}, true);
        QPointer<QQuickItem> second = stack->currentItem();
        QVERIFY(stack->busy());
        QCOMPARE(title(), "B");
        stack->pop(); // while B slides in: B settles, then slides out
        QCOMPARE(stack->depth(), 1);
        QTRY_VERIFY(!stack->busy());
        QCOMPARE(title(), "A");
        QVERIFY(first->isVisible());
        QCOMPARE(first->x(), 0.0);
        QTRY_VERIFY(!second);

        stack->pop(); // the last page stays
        QCOMPARE(stack->depth(), 1);

        stack->push(page, {{"title", "C"}}, false);
        QVERIFY(!stack->busy());
        QVERIFY(!first->isVisible());
        QVERIFY(stack->currentItem()->isVisible());

        stack->replaceAll(page, {{"title", "D"}});
        QCOMPARE(stack->depth(), 1);
        QCOMPARE(title(), "D");
        QTRY_VERIFY(!first);
    }

    // The form works from the keyboard: Tab walks the fields and the button, Return in a field
    // and Space on the button submit it.
    void formFromTheKeyboard_data() {
        QTest::addColumn<int>("tabs"); // from the e-mail field
        QTest::addColumn<int>("key");
        QTest::newRow("return in the e-mail field") << 0 << int(Qt::Key_Return);
        QTest::newRow("return in the password field") << 1 << int(Qt::Key_Return);
        QTest::newRow("space on the button") << 2 << int(Qt::Key_Space);
    }
    void formFromTheKeyboard() {
        QFETCH(int, tabs);
        QFETCH(int, key);
        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view.get()));
        QTRY_VERIFY(shell.currentPage() && shell.stackIdle());
        QQuickItem* page = shell.currentPage();
        const auto child = [&](const char* name) {
            return page->findChild<QQuickItem*>(QString::fromLatin1(name));
        };
        const std::array<QQuickItem*, 3> chain{child("emailField"), child("passwordField"),
                                               child("submitButton")};
        shell.click(chain[0]);
        QTRY_VERIFY(chain[0]->hasActiveFocus());
        for (int i = 1; i <= tabs; ++i) {
            QTest::keyClick(shell.view.get(), Qt::Key_Tab);
            QVERIFY2(chain[i]->hasActiveFocus(), qPrintable(QString::number(i)));
        }
        QCOMPARE(child("emailError")->property("text").toString(), QString());
        QTest::keyClick(shell.view.get(), Qt::Key(key));
        QCOMPARE(child("emailError")->property("text").toString(), "Bitte gültige E-Mail eingeben");
        QCOMPARE(child("passwordError")->property("text").toString(), "Mindestens 6 Zeichen");
    }

    // Which view shows a page: the feature's own, else a placeholder.
    void viewOfAPage_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("view"); // the end of its URL
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("sign-in") << "/login"
                                 << "/auth/LoginView.qml"
                                 << ""
                                 << "";
        QTest::newRow("join") << "/family/join"
                              << "/family_onboarding/JoinFamilyView.qml"
                              << ""
                              << "";
        QTest::newRow("recipe list not built: home placeholder") << "/"
                                                                 << "/qml/HomePlaceholderView.qml"
                                                                 << ""
                                                                 << "";
        QTest::newRow("settings not built") << "/settings"
                                            << "/qml/PlaceholderView.qml"
                                            << "Demnächst verfügbar"
                                            << "/settings";
        QTest::newRow("import is no recipe id") << "/recipe/import"
                                                << "/qml/PlaceholderView.qml"
                                                << "Demnächst verfügbar"
                                                << "/recipe/import";
        QTest::newRow("no such page") << "/rezepte"
                                      << "/qml/PlaceholderView.qml"
                                      << "Seite nicht gefunden"
                                      << "*";
    }
    void viewOfAPage() {
        QFETCH(QString, location);
        QFETCH(QString, view);
        QFETCH(QString, title);
        QFETCH(QString, message);
        Router router(appRoutes(), "/");
        router.push(location);
        const QuirloApp::PageView shown = QuirloApp::viewFor(router.top());
        QVERIFY2(shown.view.toString().endsWith(view), qPrintable(shown.view.toString()));
        QVERIFY(shown.view.toString().startsWith("qrc:/qt/qml/Zestrel/"));
        QCOMPARE(shown.properties.value("title").toString(), title);
        if (message == "*")
            QCOMPARE(shown.properties.value("message").toString(), router.top().error);
        else
            QCOMPARE(shown.properties.value("message").toString(), message);
    }

    // Every page of the shell builds in the shell's engine without a QML error.
    void placeholderPagesBuild_data() {
        QTest::addColumn<QString>("location");
        QTest::newRow("home") << "/";
        QTest::newRow("not built") << "/admin";
        QTest::newRow("detail with id") << "/recipe/r-1";
        QTest::newRow("no such page") << "/rezepte";
    }
    void placeholderPagesBuild() {
        QFETCH(QString, location);
        ShellWindow shell;
        Router router(appRoutes(), "/");
        router.push(location);
        const QuirloApp::PageView shown = QuirloApp::viewFor(router.top());
        QQmlComponent component(shell.view->engine(), shown.view);
        std::unique_ptr<QObject> page(component.createWithInitialProperties(shown.properties));
        QVERIFY2(page, qPrintable(component.errorString()));
        if (shown.properties.contains("title"))
            QCOMPARE(page->property("title"), shown.properties.value("title"));
    }

    // Notices queue up and each stays for 4 seconds.
    void noticesShowOneAfterAnother() {
        ShellWindow shell;
        QQuickItem* bar = shell.item("noticeBar");
        QVERIFY(bar);
        QVERIFY(!bar->isVisible());

        QElapsedTimer clock;
        clock.start();
        shell.app->ui()->showNotice("Gespeichert");
        shell.app->ui()->showNotice("Fehler: Exception: offline");
        QVERIFY(bar->isVisible());
        QCOMPARE(shell.find("noticeText")->property("text").toString(), "Gespeichert");

        QTRY_COMPARE_WITH_TIMEOUT(shell.find("noticeText")->property("text").toString(),
                                  "Fehler: Exception: offline", 6000);
        QVERIFY2(clock.elapsed() >= 3900, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(bar->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 6000);
        QVERIFY(clock.elapsed() >= 7800);
    }

    // The dialog's buttons answer; every other way of closing it counts as cancel. The focus
    // goes back where it was.
    void confirmDialog_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("confirm button") << "confirmButton" << true;
        QTest::newRow("cancel button") << "cancelButton" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("click outside") << "outside" << false;
    }
    void confirmDialog() {
        QFETCH(QString, how);
        QFETCH(bool, answer);
        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view.get()));
        // Built on the first question only.
        QVERIFY(!shell.find("confirmDialog"));
        QTRY_VERIFY(shell.currentPage() && shell.stackIdle());
        auto* field = shell.currentPage()->findChild<QQuickItem*>("emailField");
        shell.click(field);
        QTRY_VERIFY(field->hasActiveFocus());

        std::optional<bool> result;
        // A named lambda: the coroutine refers to its captures until it ends.
        const auto ask = [&]() -> QCoro::Task<void> {
            result = co_await shell.app->ui()->confirm(
                {"Rezept löschen?", "„Linsensuppe“ wird gelöscht.", "Löschen", "Abbrechen"});
        };
        auto asking = ask();
        QObject* dialog = shell.find("confirmDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(!field->hasActiveFocus());
        QCOMPARE(dialog->property("title").toString(), "Rezept löschen?");
        QCOMPARE(dialog->findChild<QObject*>("confirmMessage")->property("text").toString(),
                 "„Linsensuppe“ wird gelöscht.");
        auto* confirm = dialog->findChild<QQuickItem*>("confirmButton");
        QVERIFY(confirm);
        QCOMPARE(confirm->property("text").toString(), "Löschen");

        if (how == "escape")
            QTest::keyClick(shell.view.get(), Qt::Key_Escape);
        else if (how == "outside")
            QTest::mouseClick(shell.view.get(), Qt::LeftButton, {}, QPoint(5, 5));
        else
            shell.click(dialog->findChild<QQuickItem*>(how));
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, answer);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(field->hasActiveFocus()); // back where the user was
    }

    // A second question waits for the first and is asked once it is answered.
    void questionsQueueUp() {
        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view.get()));
        QList<bool> answers;
        auto ask = [&](QString title) -> QCoro::Task<void> {
            answers << co_await shell.app->ui()->confirm({title, "", "Ja", "Nein"});
        };
        auto first = ask("Erste Frage");
        auto second = ask("Zweite Frage");
        QObject* dialog = shell.find("confirmDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), "Erste Frage");
        shell.click(dialog->findChild<QQuickItem*>("confirmButton"));
        QTRY_COMPARE(answers, QList<bool>{true});
        QTRY_COMPARE(dialog->property("title").toString(), "Zweite Frage");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTest::keyClick(shell.view.get(), Qt::Key_Escape);
        QTRY_COMPARE(answers, (QList<bool>{true, false}));
    }

    // A sheet gets its model and ends when closed from C++ or by the user.
    void sheets() {
        QTemporaryDir dir;
        const QString file = dir.filePath("TestSheet.qml");
        QFile qml(file);
        QVERIFY(qml.open(QIODevice::WriteOnly));
        qml.write("import QtQuick\nItem {\n    objectName: \"testSheet\"\n"
                  "    property QtObject model\n    implicitHeight: 240\n}\n");
        qml.close();

        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view.get()));
        QVERIFY(!shell.find("sheet"));
        QObject model;
        model.setObjectName("timer");

        for (const bool byUser : {false, true}) {
            bool closed = false;
            const auto show = [&]() -> QCoro::Task<void> {
                co_await shell.app->ui()->showSheet(QUrl::fromLocalFile(file), &model);
                closed = true;
            };
            auto showing = show();
            QObject* sheet = shell.find("sheet");
            QVERIFY(sheet);
            QTRY_VERIFY(sheet->property("opened").toBool());
            auto* content = sheet->findChild<QObject*>("sheetContent");
            QTRY_VERIFY(content->property("item").value<QObject*>());
            QCOMPARE(
                content->property("item").value<QObject*>()->property("model").value<QObject*>(),
                &model);
            QVERIFY(!closed);
            if (byUser)
                QTest::keyClick(shell.view.get(), Qt::Key_Escape);
            else
                shell.app->ui()->closeSheet();
            QTRY_VERIFY(closed);
            QTRY_VERIFY(!sheet->property("visible").toBool());
            QVERIFY(!shell.app->ui()->sheetOpen());
        }
    }

    // A new theme mode applies at once and the window's colours glide over to it.
    void themeSwitchIsAnimated() {
        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view.get()));
        QObject* background = shell.find("shellBackground");
        QVERIFY(background);
        QTRY_COMPARE(background->property("color").value<QColor>(), QColor::fromRgba(0xFF0D1416));

        QElapsedTimer clock;
        clock.start();
        auto write = shell.container.notifier(themeModeProvider).setThemeMode(ThemeMode::Light);
        QCOMPARE(shell.app->isDark(), false); // before the choice is written
        QCOMPARE(background->property("color").value<QColor>(), QColor::fromRgba(0xFF0D1416));
        QTRY_COMPARE(background->property("color").value<QColor>(), QColor::fromRgba(0xFFF6FAFA));
        QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));
        awaitTask(std::move(write));
        QCOMPARE(Preferences().string("theme_mode"), std::optional<QString>("light"));
    }

    // The root object starts dark and turns to a stored choice once it is read.
    void storedModeAppliesAfterStart() {
        awaitTask(Preferences().setString("theme_mode", "light"));
        state::ProviderContainer container;
        QuirloApp app(container);
        QSignalSpy changes(&app, &QuirloApp::themeChanged);
        QVERIFY(app.isDark());
        QTRY_VERIFY(!app.isDark());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(app.theme(), buildLightAppTheme());
    }

    // In system mode the theme follows the system's appearance, also while running.
    void systemModeFollowsTheSystem() {
        const QPalette original = QGuiApplication::palette();
        state::ProviderContainer container;
        QuirloApp app(container);
        QGuiApplication::setPalette(paletteWithWindow(Qt::white, Qt::black));
        awaitTask(container.notifier(themeModeProvider).setThemeMode(ThemeMode::System));
        QVERIFY(!app.isDark());

        QSignalSpy changes(&app, &QuirloApp::themeChanged);
        QGuiApplication::setPalette(paletteWithWindow(QColor("#202124"), QColor("#e8eaed")));
        QTRY_VERIFY(app.isDark());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(app.theme(), buildDarkAppTheme());

        // A fixed mode ignores the system.
        awaitTask(container.notifier(themeModeProvider).setThemeMode(ThemeMode::Light));
        QGuiApplication::setPalette(paletteWithWindow(Qt::black, Qt::white));
        QCoreApplication::processEvents();
        QVERIFY(!app.isDark());
        QGuiApplication::setPalette(original);
    }
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
