// Keyboard focus in the shell: where it lands when pages come and go, what the keys do while a
// page slides or a dialog or sheet is open, and the order Tab walks a page in.

#include "shell/app_routes.h"
#include "shell/page_stack.h"
#include "shell_window.h"

#include <memory>
#include <QQmlComponent>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

bool within(const QQuickItem* item, const QQuickItem* ancestor) {
    return item && ancestor && (item == ancestor || ancestor->isAncestorOf(item));
}

// The title bar an item sits in, if any.
bool inTitleBar(const QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (QByteArray(item->metaObject()->className()).startsWith("TitleBar"))
            return true;
    return false;
}

QString describe(const QQuickItem* item) {
    if (!item)
        return QStringLiteral("nothing");
    const QString name = item->objectName();
    return name.isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                          : name + " (" + item->metaObject()->className() + ")";
}

// The items Tab visits from the one with focus, once round, at most `limit` of them.
QList<QQuickItem*> tabChain(QQuickWindow* window, int limit = 40) {
    QList<QQuickItem*> chain{window->activeFocusItem()};
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem* next = window->activeFocusItem();
        if (next == chain.front())
            break;
        chain.append(next);
    }
    return chain;
}

// A key event as the system sends it while the key is held down.
void sendKey(QWindow* window, QEvent::Type type, Qt::Key key, bool autoRepeat) {
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
    QGuiApplication::sendEvent(window, &event);
}

QUrl writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text);
    return QUrl::fromLocalFile(file.fileName());
}

// The screen of a test page whose button opens the next such page.
class Opener : public QObject {
    Q_OBJECT

public:
    Opener(PageStack* stack, QUrl view)
        : stack_(stack)
        , view_(std::move(view)) {}

    Q_INVOKABLE void next() { stack_->push(view_, new Opener(stack_, view_), true); }

private:
    PageStack* stack_;
    QUrl view_;
};

} // namespace

class TestFocus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // After each move of the router the focus is inside the top page, on its starting item or
    // back where it was; the pages below are disabled; the window is named after the page.
    void focusFollowsTheRouter_data() {
        QTest::addColumn<QString>("moves"); // p: push "/signup", o: pop, r: go "/signup"
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("title");
        QTest::newRow("push") << "p"
                              << "nameField"
                              << "Registrieren – Zestrel";
        QTest::newRow("push, pop: back on the link") << "po"
                                                     << "signupLink"
                                                     << "Anmelden – Zestrel";
        QTest::newRow("replace") << "r"
                                 << "nameField"
                                 << "Registrieren – Zestrel";
        QTest::newRow("push twice, pop once") << "ppo"
                                              << "nameField"
                                              << "Registrieren – Zestrel";
    }
    void focusFollowsTheRouter() {
        QFETCH(QString, moves);
        QFETCH(QString, focused);
        QFETCH(QString, title);
        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view()));
        QTRY_VERIFY(shell.currentPage() && shell.stackIdle());
        QQuickItem* first = shell.currentPage();
        QTRY_VERIFY(
            within(shell.view()->activeFocusItem(), first->findChild<QQuickItem*>("emailField")));
        QCOMPARE(shell.view()->title(), "Anmelden – Zestrel");
        // The user was on the link when the next page came.
        if (auto* link = first->findChild<QQuickItem*>("signupLink"))
            link->forceActiveFocus(Qt::TabFocusReason);
        Router& router = shell.router();
        for (const QChar move : moves) {
            if (move == 'p')
                router.push("/signup");
            else if (move == 'o')
                router.pop();
            else
                router.go("/signup");
            QTRY_VERIFY(shell.stackIdle());
        }
        auto* stack = qobject_cast<PageStack*>(shell.object("pageStack"));
        QQuickItem* top = shell.currentPage();
        QQuickItem* focus = shell.view()->activeFocusItem();
        QVERIFY2(within(focus, top), qPrintable(describe(focus)));
        QVERIFY2(within(focus, top->findChild<QQuickItem*>(focused)), qPrintable(describe(focus)));
        QVERIFY(top->isEnabled());
        for (int i = 0; i + 1 < stack->depth(); ++i)
            QVERIFY2(!stack->itemAt(i)->isEnabled(), qPrintable(QString::number(i)));
        QCOMPARE(shell.view()->title(), title);
    }

    // Escape and Alt+Left go back from a pushed page; on the first page they do nothing.
    void backKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("alt+left") << int(Qt::Key_Left) << int(Qt::AltModifier);
    }
    void backKeys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view()));
        QTRY_VERIFY(shell.currentPage() && shell.stackIdle());
        QTest::keyClick(shell.view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(shell.stackDepth(), 1);

        shell.router().push("/signup");
        QTRY_VERIFY(shell.stackIdle());
        QCOMPARE(shell.stackDepth(), 2);
        QTest::keyClick(shell.view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(shell.stackDepth(), 1);
        QCOMPARE(shell.router().location(), "/login");
    }

    // Every screen starts with the focus in its content, and Tab walks the content before the
    // title bar's actions.
    void everyScreenStartsInItsContent_data() {
        QTest::addColumn<QString>("location");
        for (const ScreenRoute& route : appRoutes()) {
            QString location = route.pattern;
            location.replace(":id", "r-7");
            QTest::newRow(qPrintable(location)) << location;
        }
    }
    void everyScreenStartsInItsContent() {
        QFETCH(QString, location);
        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view()));
        QTRY_VERIFY(shell.currentPage() && shell.stackIdle());
        Router router(appRouteTable(), "/");
        router.push(location);
        const QuirloApp::PageView shown = shell.app().pageFor(router.top());
        auto* stack = qobject_cast<PageStack*>(shell.object("pageStack"));
        stack->push(shown.view, shown.screen, false);
        QQuickItem* page = stack->currentItem();
        QQuickItem* start = shell.view()->activeFocusItem();
        QVERIFY2(within(start, page), qPrintable(describe(start)));
        QVERIFY2(!inTitleBar(start), qPrintable(describe(start)));

        const QList<QQuickItem*> chain = tabChain(shell.view());
        bool titleBarReached = false;
        for (QQuickItem* item : chain) {
            QVERIFY2(within(item, page), qPrintable(describe(item)));
            if (inTitleBar(item))
                titleBarReached = true;
            else
                QVERIFY2(!titleBarReached || item == page,
                         qPrintable(describe(item) + " after the title bar"));
        }
    }

    // A dialog or sheet holds the focus: it starts on the dialog's default button or the
    // sheet's first item, Tab stays inside, Escape cancels and Return confirms without moving
    // the page behind, and the focus goes back to the opener.
    void modalLayersHoldTheFocus_data() {
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("answer");
        QTest::newRow("dialog, escape") << false << int(Qt::Key_Escape) << false;
        QTest::newRow("dialog, return") << false << int(Qt::Key_Return) << true;
        QTest::newRow("sheet, escape") << true << int(Qt::Key_Escape) << false;
    }
    void modalLayersHoldTheFocus() {
        QFETCH(bool, sheet);
        QFETCH(int, key);
        QFETCH(bool, answer);
        QTemporaryDir dir;
        const QUrl sheetView =
            writeFile(dir, "TestSheet.qml",
                      "import QtQuick\nimport Zestrel\nColumn {\n"
                      "    property QtObject model\n"
                      "    TextButton { objectName: \"first\"; text: \"Eins\" }\n"
                      "    TextButton { objectName: \"second\"; text: \"Zwei\" }\n}\n");
        ShellWindow shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.view()));
        shell.router().push("/signup");
        QTRY_VERIFY(shell.currentPage() && shell.stackIdle() && shell.stackDepth() == 2);
        auto* opener = shell.currentPage()->findChild<QQuickItem*>("submitButton");
        opener->forceActiveFocus(Qt::TabFocusReason);

        auto result = std::make_shared<std::optional<bool>>();
        auto asking = [](UiService* ui, QUrl view, bool asSheet,
                         std::shared_ptr<std::optional<bool>> reply) -> QCoro::Task<void> {
            if (asSheet) {
                co_await ui->showSheet(view, nullptr);
                *reply = false;
            } else {
                *reply = co_await ui->confirm({"Familie verlassen?", {}, "Verlassen", "Bleiben"});
            }
        }(&shell.ui(), sheetView, sheet, result);
        QObject* layer = shell.object(sheet ? "sheet" : "confirmDialog");
        QVERIFY(layer);
        QTRY_VERIFY(layer->property("opened").toBool());
        QQuickItem* popupItem = layer->property("background").value<QQuickItem*>()->parentItem();
        const char* expected = sheet ? "first" : "confirmButton";
        QTRY_VERIFY2(
            within(shell.view()->activeFocusItem(), layer->findChild<QQuickItem*>(expected)),
            qPrintable(describe(shell.view()->activeFocusItem())));

        const QList<QQuickItem*> chain = tabChain(shell.view());
        QCOMPARE_GE(chain.size(), 2);
        for (QQuickItem* item : chain)
            QVERIFY2(within(item, popupItem), qPrintable(describe(item)));
        QVERIFY(!shell.currentPage()->isEnabled() ||
                !within(shell.view()->activeFocusItem(), shell.currentPage()));

        QTest::keyClick(shell.view(), Qt::Key(key));
        QTRY_VERIFY(result->has_value());
        QCOMPARE(**result, answer);
        QTRY_VERIFY(!layer->property("visible").toBool());
        QCOMPARE(shell.stackDepth(), 2);
        QTRY_VERIFY(opener->hasActiveFocus());
    }

    // A button fires once per key press, however long the key is held.
    void heldKeyFiresOnce_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
    }
    void heldKeyFiresOnce() {
        QFETCH(int, key);
        ShellWindow shell; // the theme the button reads
        QQuickView& view = *shell.view();
        QQmlComponent component(view.engine());
        component.setData("import Zestrel\nFilledButton { property int clicks: 0;"
                          " label: \"Weiter\"; onClicked: clicks++ }",
                          QUrl());
        std::unique_ptr<QQuickItem> button(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(button, qPrintable(component.errorString()));
        button->setParentItem(view.contentItem());
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        button->forceActiveFocus(Qt::TabFocusReason);

        sendKey(&view, QEvent::KeyPress, Qt::Key(key), false);
        for (int i = 0; i < 3; ++i) {
            sendKey(&view, QEvent::KeyRelease, Qt::Key(key), true);
            sendKey(&view, QEvent::KeyPress, Qt::Key(key), true);
        }
        sendKey(&view, QEvent::KeyRelease, Qt::Key(key), false);
        QCOMPARE(button->property("clicks").toInt(), 1);
    }

    // Two quick Returns on a button that opens a page open one page, not two.
    void quickReturnsPushOnePage() {
        QTemporaryDir dir;
        const QUrl page =
            writeFile(dir, "Page.qml",
                      "import QtQuick\nimport Zestrel\nRectangle {\n"
                      "    required property QtObject screen\n"
                      "    readonly property string title: screen.objectName\n"
                      "    FilledButton { objectName: \"next\"; label: \"Familie gründen\";"
                      " onClicked: screen.next() }\n}\n");
        ShellWindow shell; // the theme the pages read
        QQuickView& view = *shell.view();
        QQmlComponent component(view.engine());
        component.setData("import Zestrel\nPageStack { width: 400; height: 300; z: 100 }", QUrl());
        std::unique_ptr<PageStack> stack(qobject_cast<PageStack*>(component.create()));
        QVERIFY2(stack, qPrintable(component.errorString()));
        stack->setParentItem(view.contentItem());
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        stack->replaceAll(page, new Opener(stack.get(), page));
        auto* button = stack->currentItem()->findChild<QQuickItem*>("next");
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&view, Qt::Key_Return);
        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_VERIFY(!stack->busy());
        QCOMPARE(stack->depth(), 2);
        // Space on the covered page does nothing either.
        QTest::keyClick(&view, Qt::Key_Space);
        QTRY_VERIFY(!stack->busy());
        QVERIFY(within(view.activeFocusItem(), stack->currentItem()));
    }
};

QTEST_MAIN(TestFocus)
#include "tst_focus.moc"
