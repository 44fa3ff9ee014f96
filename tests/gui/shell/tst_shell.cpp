// The shell in a window, signed out (the backend is not reachable and not needed).

#include "core/platform_services.h"
#include "core/preferences.h"
#include "features/recipes/recipe_draft_extra.h"
#include "services/quick_file_chooser.h"
#include "shell/app_routes.h"
#include "shell/home_placeholder_screen.h"
#include "shell/page_stack.h"
#include "shell_window.h"
#include "support/await_task.h"

#include <array>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <stdexcept>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

// Works on the same file as Preferences but through QSettings, which can drop a key. With no
// stored mode the app stays dark, the start that the theme tests count on.
void forgetThemeMode() {
    // The temporary QSettings is destroyed at the end of the statement, which writes the removal
    // to disk before the function returns.
    QSettings(Preferences().fileName(), QSettings::NativeFormat).remove("theme_mode");
}

// Sets background and text together so that the pair reads as one light or dark scheme, for
// example black text on white. All other roles keep the default palette's colours.
QPalette paletteWithWindow(QColor window, QColor text) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

} // namespace

// Tests build their own window or container, so what carries over between them is process-wide:
// the preferences file and the application palette. cleanup() resets the stored theme mode, and
// systemModeFollowsTheSystem puts the palette back as its last step.
class TestShell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Has to come before anything asks for a standard path, because only later lookups give
        // the test locations.
        QStandardPaths::setTestModeEnabled(true);
        // cleanup() runs only after a test, so the first one needs its own reset in case an
        // earlier run left a mode behind.
        forgetThemeMode();
        // Another program's sign-in leaves its address for the sign-in form.
        QSettings(Preferences().fileName(), QSettings::NativeFormat)
            .remove(lastEmailPreferenceKey());
    }

    // Qt Test calls this after every test function and every data row, also after a failed one.
    // themeSwitchIsAnimated and storedModeAppliesAfterStart both leave "light" stored, which would
    // turn later windows light.
    void cleanup() { forgetThemeMode(); }

    // go, push and pop of the router move the window's page stack the same way.
    void pageStackFollowsTheRouter() {
        ShellWindow shell;
        QVERIFY(shell.loaded());
        QCOMPARE(shell.view()->title(), "Anmelden – Zestrel");
        Router& router = shell.router();
        // The page is dereferenced on the next line, so wait until there is one.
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

        // No wait between the two moves, so go() comes while the pushed page may still be sliding
        // in. Depth 1 afterwards shows that go() drops the pages it finds instead of adding one on
        // top.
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
        // This test uses a plain QQuickView instead of a ShellWindow, so it asks for the QML
        // set-up itself before any engine exists.
        prepareShellQml();
        QTemporaryDir dir;
        // The QFile is local to the lambda, so it is closed and flushed on return, before the
        // engine opens the URL.
        const auto write = [&](const QString& name, const QByteArray& qml) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(qml);
            return QUrl::fromLocalFile(file.fileName());
        };
        // The title repeats the screen's object name, so title() below tells which screen the top
        // page was built with. As the property is required, the page can only be created with a
        // screen given to it.
        const QUrl page =
            write("Page.qml", "import QtQuick\nItem {\n"
                              "    required property QtObject screen\n"
                              "    readonly property string title: screen.objectName\n}\n");
        // Assigning to a property that Item does not have is an error when the document is
        // compiled, so no object ever comes of it.
        const QUrl broken = write("Broken.qml", "import QtQuick\nItem { noSuchProperty: 1 }\n");
        // A page's screen: the page owns it and takes it along when it goes.
        const auto screen = [](const char* name) {
            auto* object = new QObject;
            object->setObjectName(QString::fromLatin1(name));
            return object;
        };

        // Declared before the stack, so the stack is destroyed first, while the view and its
        // engine still exist.
        QQuickView view;
        // Import paths have to be in place before setData() compiles the text that imports
        // Zestrel.
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.resize(400, 300);
        QQmlComponent component(view.engine());
        component.setData("import Zestrel\nPageStack { width: 400; height: 300 }", QUrl());
        std::unique_ptr<PageStack> stack(qobject_cast<PageStack*>(component.create()));
        QVERIFY2(stack, qPrintable(component.errorString()));
        // This sets only the visual parent. The unique_ptr stays the owner and takes the stack out
        // of the window when it deletes it.
        stack->setParentItem(view.contentItem());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto title = [&] { return stack->currentItem()->property("title").toString(); };

        // A QPointer turns null when its object is destroyed; that is how this test sees screens
        // and pages go.
        QPointer<QObject> screenA = screen("A");
        stack->replaceAll(page, screenA);
        QPointer<QQuickItem> first = stack->currentItem();
        QCOMPARE(title(), "A");
        // Page.qml sets no size, so 400 by 300 can only come from the stack, which fits its pages
        // to itself.
        QCOMPARE(first->size(), QSizeF(400, 300));
        QCOMPARE(screenA->parent(), first.data());

        // Must be announced before the push that triggers it. The test also fails if the warning
        // never comes, so this checks that the failure is reported.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("PageStack: cannot show .*Broken"));
        QPointer<QObject> orphan = screen("X");
        stack->push(broken, orphan, true);
        QCOMPARE(stack->depth(), 1);
        QCOMPARE(title(), "A");
        QVERIFY(!orphan); // a screen without its page is not left behind

        stack->push(page, screen("B"), true);
        QPointer<QQuickItem> second = stack->currentItem();
        // The new page is current as soon as push() returns, while its slide is still running.
        QVERIFY(stack->busy());
        QCOMPARE(title(), "B");
        // The depth drops within the call although the slides are still to come, so depth() counts
        // the pages that stay, not those still visible.
        stack->pop(); // while B slides in: B settles, then slides out
        QCOMPARE(stack->depth(), 1);
        QTRY_VERIFY(!stack->busy());
        QCOMPARE(title(), "A");
        QVERIFY(first->isVisible());
        // The page underneath has to end up exactly at its resting place, whatever the interrupted
        // slides did to it.
        QCOMPARE(first->x(), 0.0);
        // The page that left may be deleted only when the event loop runs, hence the wait.
        QTRY_VERIFY(!second);

        stack->pop(); // the last page stays
        QCOMPARE(stack->depth(), 1);

        // Without animation everything is settled when push() returns: not busy, the old page
        // hidden, the new one visible. No waits are needed here.
        stack->push(page, screen("C"), false);
        QVERIFY(!stack->busy());
        QVERIFY(!first->isVisible());
        QVERIFY(stack->currentItem()->isVisible());

        // Two pages, A and C, are on the stack at this point, and both make way for D.
        stack->replaceAll(page, screen("D"));
        QCOMPARE(stack->depth(), 1);
        QCOMPARE(title(), "D");
        QTRY_VERIFY(!first);
        // No wait of its own: the screen is a child of its page, so it went when the page did.
        QVERIFY(!screenA);
    }

    // The form works from the keyboard: Tab walks the fields and the button, Return in a field
    // and Space on the button submit it.
    void formFromTheKeyboard_data() {
        // The count is also the index in the test's chain: 0 is the e-mail field, 1 the password
        // field, 2 the reveal button and 3 the submit button. Three Tabs therefore end on the
        // submit button.
        QTest::addColumn<int>("tabs"); // from the e-mail field
        QTest::addColumn<int>("key");
        QTest::newRow("return in the e-mail field") << 0 << int(Qt::Key_Return);
        QTest::newRow("return in the password field") << 1 << int(Qt::Key_Return);
        QTest::newRow("space on the button") << 3 << int(Qt::Key_Space);
    }
    // Submits an untouched form and takes the error texts as proof that the key reached the submit
    // action. No sign-in is attempted or needed for that.
    void formFromTheKeyboard() {
        QFETCH(int, tabs);
        QFETCH(int, key);
        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view()));
        QTRY_VERIFY(shell.currentPage() && shell.stackIdle());
        QQuickItem* page = shell.currentPage();
        const auto child = [&](const char* name) {
            return page->findChild<QQuickItem*>(QString::fromLatin1(name));
        };
        // In the order Tab is expected to walk, so that after i Tabs the focus must be on
        // chain[i].
        const std::array<QQuickItem*, 4> chain{child("emailField"), child("passwordField"),
                                               child("passwordReveal"), child("submitButton")};
        shell.click(chain[0]);
        QTRY_VERIFY(chain[0]->hasActiveFocus());
        for (int i = 1; i <= tabs; ++i) {
            QTest::keyClick(shell.view(), Qt::Key_Tab);
            QVERIFY2(chain[i]->hasActiveFocus(), qPrintable(QString::number(i)));
        }
        // Still empty after the walk, so moving through the fields shows no error. The text
        // checked below then comes from the key alone.
        QCOMPARE(child("emailError")->property("text").toString(), QString());
        QTest::keyClick(shell.view(), Qt::Key(key));
        // Both messages are there straight after the key event, so the check runs within it and
        // does not stop at the first bad field.
        QCOMPARE(child("emailError")->property("text").toString(), "Bitte gültige E-Mail eingeben");
        QCOMPARE(child("passwordError")->property("text").toString(), "Mindestens 6 Zeichen");
    }

    // Every route of the app has a screen whose view builds in the shell's engine, and the
    // screen gets its page's location, path parameters and payload.
    void everyRouteHasAScreenWithAView() {
        ShellWindow shell;
        // Goes along with every route, whether or not its screen uses a payload, because the
        // context has to hand it on in each case.
        const Recipe draft({.title = QStringLiteral("Linsensuppe"), .steps = {"Kochen"}});
        for (const ScreenRoute& route : appRoutes()) {
            QString location = route.pattern;
            location.replace(":id", "r-7");
            const std::any payload = RecipeDraftExtra{draft, QByteArray("foto")};
            // A router of its own, separate from the shell's, where a signed-out user is sent to
            // "/login". The pattern check after the push makes sure that the location was not
            // redirected here.
            Router router(appRouteTable(), "/");
            router.push(location, payload);
            QCOMPARE(router.top().pattern, route.pattern);

            const QuirloApp::PageView shown = shell.app().pageFor(router.top());
            QVERIFY2(shown.screen, qPrintable(location));
            QCOMPARE(shown.view, QuirloApp::moduleUrl(route.screen.view));
            QCOMPARE(shown.screen->context().location(), location);
            // A route without ":id" must give an empty parameter, not one left from another route.
            QCOMPARE(shown.screen->context().param("id"),
                     route.pattern.contains(":id") ? QString("r-7") : QString());
            const auto* extra = shown.screen->context().payloadAs<RecipeDraftExtra>();
            QVERIFY2(extra, qPrintable(location));
            QCOMPARE(extra->draft.title(), "Linsensuppe");
            QCOMPARE(extra->photoBytes, std::optional<QByteArray>("foto"));

            QQmlComponent component(shell.view()->engine(), shown.view);
            // No PageStack takes the screen over here, so the test owns it. It is declared before
            // the page, so the page goes first and its bindings never read a deleted screen.
            std::unique_ptr<QObject> screen(shown.screen);
            QVERIFY2(component.isReady(), qPrintable(location + ": " + component.errorString()));
            // The screen is given at creation, not set afterwards, so the view's bindings find it
            // on their first evaluation.
            std::unique_ptr<QObject> page(component.createWithInitialProperties(
                {{"screen", QVariant::fromValue<QObject*>(shown.screen)}}));
            QVERIFY2(page, qPrintable(location + ": " + component.errorString()));
            QCOMPARE(page->property("screen").value<QObject*>(), shown.screen);
            // PageStack shows its pages as QQuickItems, so a view with another kind of root would
            // be of no use to it.
            QVERIFY2(qobject_cast<QQuickItem*>(page.get()), qPrintable(location));
        }
    }

    // A location without a route gets the error page.
    void placeholdersForWhatIsNotBuilt_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such page") << "/rezepte"
                                      << "Seite nicht gefunden"
                                      << "Seite nicht gefunden: /rezepte";
    }
    void placeholdersForWhatIsNotBuilt() {
        QFETCH(QString, location);
        QFETCH(QString, title);
        QFETCH(QString, message);
        ShellWindow shell;
        Router router(appRouteTable(), "/");
        router.push(location);
        const QuirloApp::PageView shown = shell.app().pageFor(router.top());
        // Takes ownership before the checks, since a failing one returns from the function at
        // once.
        std::unique_ptr<Screen> screen(shown.screen);
        QCOMPARE(shown.view, QuirloApp::moduleUrl("shell/PlaceholderView.qml"));
        auto* placeholder = qobject_cast<PlaceholderScreen*>(shown.screen);
        QVERIFY(placeholder);
        QCOMPARE(placeholder->title(), title);
        QCOMPARE(placeholder->message(), message);
    }

    // Notices queue up and each stays for 4 seconds.
    void noticesShowOneAfterAnother() {
        ShellWindow shell;
        QQuickItem* bar = shell.findInWindow("noticeBar");
        QVERIFY(bar);
        QVERIFY(!bar->isVisible());

        // Started before the first notice, so the measured time can't be shorter than the time the
        // notice was up. The limits allow 100 ms of timer tolerance per notice: 3900 for one, 7800
        // for two in a row.
        QElapsedTimer clock;
        clock.start();
        shell.ui().showNotice("Gespeichert");
        // Arrives while the first is showing and must not replace it, as the next text check
        // confirms.
        shell.ui().showNotice("Fehler: Exception: offline");
        QVERIFY(bar->isVisible());
        QCOMPARE(shell.object("noticeText")->property("text").toString(), "Gespeichert");

        QTRY_COMPARE_WITH_TIMEOUT(shell.object("noticeText")->property("text").toString(),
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
    // Each row closes the dialog in one way and compares the answer the waiting coroutine gets.
    // The e-mail field is focused first so that there is a place for the focus to return to.
    void confirmDialog() {
        QFETCH(QString, how);
        QFETCH(bool, answer);
        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view()));
        // Built on the first question only.
        QVERIFY(!shell.object("confirmDialog"));
        QTRY_VERIFY(shell.currentPage() && shell.stackIdle());
        auto* field = shell.currentPage()->findChild<QQuickItem*>("emailField");
        shell.click(field);
        QTRY_VERIFY(field->hasActiveFocus());

        // What the coroutine uses after its wait is its own: it may be resumed after this
        // function has returned (a failed check), when the window's UI service goes.
        auto result = std::make_shared<std::optional<bool>>();
        // The lambda captures nothing because the lambda object is gone after this statement,
        // while the coroutine lives on. Parameters are kept in the coroutine's own frame. The body
        // runs up to its co_await right away, so the dialog can be looked up on the next line,
        // though it still has to finish opening.
        auto asking = [](UiService* ui,
                         std::shared_ptr<std::optional<bool>> reply) -> QCoro::Task<void> {
            *reply = co_await ui->confirm(
                {"Rezept löschen?", "„Linsensuppe“ wird gelöscht.", "Löschen", "Abbrechen"});
        }(&shell.ui(), result);
        QObject* dialog = shell.object("confirmDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(!field->hasActiveFocus());
        QCOMPARE(dialog->property("title").toString(), "Rezept löschen?");
        QCOMPARE(dialog->findChild<QObject*>("confirmMessage")->property("text").toString(),
                 "„Linsensuppe“ wird gelöscht.");
        auto* confirm = dialog->findChild<QQuickItem*>("confirmButton");
        QVERIFY(confirm);
        QCOMPARE(confirm->property("text").toString(), "Löschen");

        // "escape" and "outside" stand for actions; any other value is the object name of the
        // button to click.
        if (how == "escape")
            QTest::keyClick(shell.view(), Qt::Key_Escape);
        else if (how == "outside")
            QTest::mouseClick(shell.view(), Qt::LeftButton, {}, QPoint(5, 5));
        else
            shell.click(dialog->findChild<QQuickItem*>(how));
        // The optional is empty until the coroutine is resumed, which tells "no answer yet" apart
        // from the answer false.
        QTRY_VERIFY(result->has_value());
        QCOMPARE(**result, answer);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Checked without a wait: the focus must already be back once the dialog is invisible.
        QVERIFY(field->hasActiveFocus()); // back where the user was
    }

    // A second question waits for the first and is asked once it is answered.
    void questionsQueueUp() {
        // Both questions are put before either is answered, and one dialog object serves both, so
        // its title tells which one is being asked. The list records the answers in the order they
        // arrive.
        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view()));
        auto answers = std::make_shared<QList<bool>>();
        const auto ask = [](UiService* ui, QString title,
                            std::shared_ptr<QList<bool>> into) -> QCoro::Task<void> {
            *into << co_await ui->confirm({title, "", "Ja", "Nein"});
        };
        auto first = ask(&shell.ui(), "Erste Frage", answers);
        auto second = ask(&shell.ui(), "Zweite Frage", answers);
        QObject* dialog = shell.object("confirmDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), "Erste Frage");
        shell.click(dialog->findChild<QQuickItem*>("confirmButton"));
        QTRY_COMPARE(*answers, QList<bool>{true});
        QTRY_COMPARE(dialog->property("title").toString(), "Zweite Frage");
        // Escape must go to the second question, so it is sent only once the dialog is open again.
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTest::keyClick(shell.view(), Qt::Key_Escape);
        QTRY_COMPARE(*answers, (QList<bool>{true, false}));
    }

    // A sheet gets its model and ends when closed from C++ or by the user.
    void sheets() {
        QTemporaryDir dir;
        const QString file = dir.filePath("TestSheet.qml");
        QFile qml(file);
        QVERIFY(qml.open(QIODevice::WriteOnly));
        qml.write("import QtQuick\nItem {\n    objectName: \"testSheet\"\n"
                  "    property QtObject model\n    implicitHeight: 240\n}\n");
        // Closing flushes the text, so the engine reads the whole file when the sheet loads it.
        qml.close();

        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view()));
        QVERIFY(!shell.object("sheet"));
        QObject model;
        model.setObjectName("timer");

        // The second pass also shows that a sheet can be shown again after it was closed.
        for (const bool byUser : {false, true}) {
            auto closed = std::make_shared<bool>(false);
            auto showing = [](UiService* ui, QUrl view, QObject* sheetModel,
                              std::shared_ptr<bool> done) -> QCoro::Task<void> {
                co_await ui->showSheet(view, sheetModel);
                *done = true;
            }(&shell.ui(), QUrl::fromLocalFile(file), &model, closed);
            QObject* sheet = shell.object("sheet");
            QVERIFY(sheet);
            QTRY_VERIFY(sheet->property("opened").toBool());
            auto* content = sheet->findChild<QObject*>("sheetContent");
            // The view may be loaded after the sheet itself has opened, so wait for the item
            // before reading its model.
            QTRY_VERIFY(content->property("item").value<QObject*>());
            QCOMPARE(
                content->property("item").value<QObject*>()->property("model").value<QObject*>(),
                &model);
            // The coroutine has to be waiting still, or its end below would prove nothing about
            // closing.
            QVERIFY(!*closed);
            if (byUser)
                QTest::keyClick(shell.view(), Qt::Key_Escape);
            else
                shell.ui().closeSheet();
            QTRY_VERIFY(*closed);
            QTRY_VERIFY(!sheet->property("visible").toBool());
            QVERIFY(!shell.ui().sheetOpen());
        }
    }

    // A new theme mode applies at once and the window's colours glide over to it.
    void themeSwitchIsAnimated() {
        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view()));
        QObject* background = shell.object("shellBackground");
        QVERIFY(background);
        QTRY_COMPARE(background->property("color").value<QColor>(), QColor::fromRgba(0xFF0D1416));

        QElapsedTimer clock;
        clock.start();
        // The task is kept rather than awaited, so the next two checks see the moment in between:
        // the mode has changed, the write is not waited for and the colour has not begun to move.
        auto write = shell.container().notifier(themeModeProvider).setThemeMode(ThemeMode::Light);
        QCOMPARE(shell.app().isDark(), false); // before the choice is written
        QCOMPARE(background->property("color").value<QColor>(), QColor::fromRgba(0xFF0D1416));
        QTRY_COMPARE(background->property("color").value<QColor>(), QColor::fromRgba(0xFFF6FAFA));
        // A jump to the new colour would pass the wait above almost at once; the lower limit shows
        // that it took time.
        QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));
        // The stored value can be relied on only after the write has finished.
        awaitTask(std::move(write));
        QCOMPARE(Preferences().string("theme_mode"), std::optional<QString>("light"));
    }

    // The run gives the system's platform services; a container without them says so.
    void runGivesThePlatformServices() {
        // The casts give null for any other implementation, so each line checks which concrete
        // service the run put behind the provider.
        state::ProviderContainer container(runServices(offlineClient()));
        QVERIFY(std::dynamic_pointer_cast<services::SystemKeepAwake>(
            container.read(keepAwakeProvider)));
        QVERIFY(std::dynamic_pointer_cast<services::Share>(container.read(shareFacilityProvider)));
        QVERIFY(std::dynamic_pointer_cast<services::SystemAttention>(
            container.read(attentionProvider)));
        QVERIFY(std::dynamic_pointer_cast<services::QuickFileChooser>(
            container.read(fileChooserProvider)));

        state::ProviderContainer bare;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, bare.read(keepAwakeProvider));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, bare.read(shareFacilityProvider));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, bare.read(attentionProvider));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, bare.read(fileChooserProvider));
    }

    // The root object starts dark and turns to a stored choice once it is read.
    void storedModeAppliesAfterStart() {
        // Written to the end before the container exists, so the app's first read finds it.
        awaitTask(Preferences().setString("theme_mode", "light"));
        state::ProviderContainer container(runServices(offlineClient()));
        QuirloApp app(container);
        QSignalSpy changes(&app, &QuirloApp::themeChanged);
        // No event loop has run since the app was built, so the stored "light" has not been
        // applied yet.
        QVERIFY(app.isDark());
        QTRY_VERIFY(!app.isDark());
        // One signal in all: the dark start is not announced, only the change to light.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(app.theme(), buildLightAppTheme());
    }

    // In system mode the theme follows the system's appearance, also while running.
    void systemModeFollowsTheSystem() {
        // The palette belongs to the whole application, so it is kept here and put back at the end
        // for the tests or code that follow.
        const QPalette original = QGuiApplication::palette();
        state::ProviderContainer container(runServices(offlineClient()));
        QuirloApp app(container);
        // Light before system mode is chosen. As the app starts dark, the check below can pass
        // only if the mode took the system's appearance over.
        QGuiApplication::setPalette(paletteWithWindow(Qt::white, Qt::black));
        awaitTask(container.notifier(themeModeProvider).setThemeMode(ThemeMode::System));
        QVERIFY(!app.isDark());

        // Created after the first change, so it counts only the one caused by the next palette.
        QSignalSpy changes(&app, &QuirloApp::themeChanged);
        QGuiApplication::setPalette(paletteWithWindow(QColor("#202124"), QColor("#e8eaed")));
        QTRY_VERIFY(app.isDark());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(app.theme(), buildDarkAppTheme());

        // A fixed mode ignores the system.
        awaitTask(container.notifier(themeModeProvider).setThemeMode(ThemeMode::Light));
        // A black window would mean dark in system mode, so staying light shows that the fixed
        // mode wins.
        QGuiApplication::setPalette(paletteWithWindow(Qt::black, Qt::white));
        // No change is expected, so there is nothing to wait for. Pending events are delivered
        // first so that a wrong reaction would have had its chance.
        QCoreApplication::processEvents();
        QVERIFY(!app.isDark());
        QGuiApplication::setPalette(original);
    }
};

// Runs the private slots as tests in the order they are declared. The moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
