// The shared controls in a gallery window: Tab order, activation by key, Escape on the pop-ups,
// what screen readers are told, presses on disabled controls, and text shown as plain text.

#include "shell/theme_fonts.h"
#include "shell_window.h"

#include <algorithm>
#include <QAccessible>
#include <QEasingCurve>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QStandardPaths>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

// The gallery in a window of its own, with the root object that the theme reads.
struct Gallery {
    // Declared first because app is built from it, and view, which shows the QML, comes last. The
    // destructor takes the three down in the opposite order.
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QuirloApp> app;
    std::unique_ptr<QQuickView> view;

    // Builds the whole fixture in one go: container in the initializer list, then the QML
    // preparation and app, and at last a view that loads the gallery. A constructed Gallery
    // therefore has a root object that find() can search.
    Gallery()
        : container(std::make_unique<state::ProviderContainer>(runServices(offlineClient()))) {
        prepareShellQml();
        app = std::make_unique<QuirloApp>(*container);
        view = std::make_unique<QQuickView>();
        // Has to come before setSource(), which loads the local file at once and resolves its
        // imports while doing so.
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setSource(QUrl::fromLocalFile(QStringLiteral(ZESTREL_CONTROLS_GALLERY)));
        // QVERIFY only returns from the function it stands in, so a failed load here would let the
        // test go on with a null root object. qFatal ends the run instead. value(0) gives an empty
        // error rather than reading past the end if the list is empty.
        if (view->status() != QQuickView::Ready)
            qFatal("gallery: %s", qPrintable(view->errors().value(0).toString()));
        // Both calls merely ask the window system; the window may become active later. Tests that
        // send keys therefore wait with qWaitForWindowActive() first.
        view->show();
        view->requestActivate();
    }
    // The explicit resets fix the order whatever the order of the members: first the view with its
    // engine and QML objects, then app, then the container that app was built from.
    ~Gallery() {
        view.reset();
        app.reset();
        container.reset();
    }

    // Searches the whole QObject tree below the root by objectName; the root itself is not
    // considered. An unknown name gives null, and several callers, focus() among them, use the
    // result without a check, so the name must exist in the gallery.
    QObject* find(const QString& name) const {
        return view->rootObject()->findChild<QObject*>(name);
    }
    // Gives null both for an unknown name and for an object that is no item. Qt's pop-ups are such
    // objects, which is why the tests hold menu and dialog as QObject*.
    QQuickItem* item(const QString& name) const { return qobject_cast<QQuickItem*>(find(name)); }
    // The item or one inside it has the keyboard focus.
    bool focused(const QString& name) const {
        // A control may hand the focus to an inner item, so an exact match would be too strict. A
        // null target or no focus at all gives false, which lets escapeClosesPopups() poll this
        // while the focus is still on its way back.
        QQuickItem* target = item(name);
        QQuickItem* focus = view->activeFocusItem();
        return target && focus && (focus == target || target->isAncestorOf(focus));
    }
    // Climbs from the focused item through its visual parents to the nearest one with an
    // objectName, so focus in an unnamed inner part is reported under its control's name. Gives an
    // empty string if nothing has the focus or no ancestor is named.
    QString focusName() const {
        for (QQuickItem* at = view->activeFocusItem(); at; at = at->parentItem())
            if (!at->objectName().isEmpty())
                return at->objectName();
        return {};
    }
    // Sends a press and a release to the window, which passes them to the item with the focus. The
    // key is an int so that test tables can keep it in a plain int column.
    void key(int key, Qt::KeyboardModifiers modifiers = {}) const {
        QTest::keyClick(view.get(), Qt::Key(key), modifiers);
    }
    // The reason matters: Qt's controls count focus by Tab as visual focus, while focus by mouse
    // does not, and toolTipOnFocus() depends on focus arriving this way.
    void focus(const QString& name) const { item(name)->forceActiveFocus(Qt::TabFocusReason); }
    // Finds a segment by its position among the visual children of "appearance", so the segments
    // must come first there and in order. An index past the end breaks the precondition of at().
    QQuickItem* segment(int index) const { return item("appearance")->childItems().at(index); }
};

// The interface belongs to Qt's accessibility cache and must not be deleted by the caller. A null
// object gives a null interface.
QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

// Each test builds its own Gallery, and a data-driven one builds it anew for every row. No choice,
// focus or scroll position carries over, so the expected values count from the gallery's initial
// state.
class TestControls : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the standard paths already point to Qt's separate test
    // locations when the first Gallery creates its services.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Tab walks every enabled control once, in order; Shift+Tab walks back. The text area and
    // the segments let Tab go on rather than keep it.
    void tabOrder() {
        Gallery gallery;
        QVERIFY(QTest::qWaitForWindowActive(gallery.view.get()));
        // The exact order expected. The gallery also holds disabled controls such as
        // "disabledButton"; they are missing here, so a Tab stop on one of them fails the
        // comparison.
        const QStringList chain{"filled", "outlined",   "textButton",  "iconButton", "fab",
                                "input",  "password",   "area",        "check",      "switch",
                                "chip",   "segment0",   "segment1",    "segment2",   "combo",
                                "spin",   "menuButton", "dialogButton"};
        // focusName() tells the segments apart by these names. A segment without one would be
        // reported under its nearest named ancestor.
        for (int i = 0; i < 3; ++i)
            gallery.segment(i)->setObjectName(QStringLiteral("segment%1").arg(i));
        gallery.focus("filled");
        // Starts at 1 because the focus already stands on chain[0]; the 18 names thus take 17
        // presses of Tab.
        for (int i = 1; i < chain.size(); ++i) {
            gallery.key(Qt::Key_Tab);
            QCOMPARE(gallery.focusName(), chain[i]);
        }
        // The focus now stands on the last name, index 17, so the way back begins with index 16,
        // "menuButton". Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift
        // modifier still set.
        for (int i = chain.size() - 2; i >= 0; --i) {
            gallery.key(Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(gallery.focusName(), chain[i]);
        }
    }

    // Buttons fire on Space, Return and Enter, once per press; checkable controls toggle on Space.
    void keyActivation_data() {
        // An empty property means that the row checks no state and relies on the signals alone.
        // The rows that name a property expect no activated signal at all. The column types must
        // be exactly those that QFETCH asks for in keyActivation().
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("after");
        QTest::addColumn<QStringList>("activated");
        const QStringList none;
        QTest::newRow("space on a filled button")
            << "filled" << int(Qt::Key_Space) << "" << QVariant() << QStringList{"filled"};
        QTest::newRow("return on a filled button")
            << "filled" << int(Qt::Key_Return) << "" << QVariant() << QStringList{"filled"};
        QTest::newRow("enter on a text button")
            << "textButton" << int(Qt::Key_Enter) << "" << QVariant() << QStringList{"textButton"};
        QTest::newRow("space on an icon button")
            << "iconButton" << int(Qt::Key_Space) << "" << QVariant() << QStringList{"iconButton"};
        QTest::newRow("return on a floating button")
            << "fab" << int(Qt::Key_Return) << "" << QVariant() << QStringList{"fab"};
        QTest::newRow("space ticks a check box")
            << "check" << int(Qt::Key_Space) << "checked" << QVariant(true) << none;
        // The counterpart of the row above: false is the state the box starts with, so this row
        // proves that Return does not toggle.
        QTest::newRow("return leaves a check box")
            << "check" << int(Qt::Key_Return) << "checked" << QVariant(false) << none;
        QTest::newRow("space turns a switch on")
            << "switch" << int(Qt::Key_Space) << "checked" << QVariant(true) << none;
        QTest::newRow("space checks a chip")
            << "chip" << int(Qt::Key_Space) << "checked" << QVariant(true) << none;
        // The 5 is the gallery's starting value plus one step, so it has to follow when the
        // gallery changes.
        QTest::newRow("up steps a spin box")
            << "spin" << int(Qt::Key_Up) << "value" << QVariant(5) << none;
        QTest::newRow("down changes a combo box's choice")
            << "combo" << int(Qt::Key_Down) << "currentIndex" << QVariant(1) << none;
        // Here "down" is the combo box's property, not a key: it is true while the list is open.
        QTest::newRow("space opens a combo box's list")
            << "combo" << int(Qt::Key_Space) << "down" << QVariant(true) << none;
    }
    void keyActivation() {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(QString, property);
        QFETCH(QVariant, after);
        QFETCH(QStringList, activated);
        Gallery gallery;
        QVERIFY(QTest::qWaitForWindowActive(gallery.view.get()));
        // The signal is declared in QML, so there is no C++ member to point to and the string form
        // is needed. The spy has to exist before the key is sent.
        QSignalSpy spy(gallery.view->rootObject(), SIGNAL(activated(QString)));
        gallery.focus(name);
        // Makes a key that would go to the wrong control fail here, instead of as a puzzling state
        // or signal further down.
        QVERIFY(gallery.focused(name));
        gallery.key(key);
        // Polls, since a control may take up its new state some events after the key.
        if (!property.isEmpty())
            QTRY_COMPARE(gallery.find(name)->property(qPrintable(property)), after);
        QStringList names;
        for (const auto& arguments : spy)
            names << arguments.at(0).toString();
        // Comparing the whole list checks the count as well: a button that fired twice would give
        // two entries where one is expected.
        QCOMPARE(names, activated);
    }

    // A held key repeats its press: a button fires once all the same.
    void heldKeyFiresOnce() {
        Gallery gallery;
        QVERIFY(QTest::qWaitForWindowActive(gallery.view.get()));
        QSignalSpy spy(gallery.view->rootObject(), SIGNAL(activated(QString)));
        gallery.focus("filled");
        // One round for each key: a first press, three repeats and one release, as the keyboard
        // sends them while a key is held down.
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Space)}) {
            const QString text = key == Qt::Key_Space ? " " : "\r";
            // The events live on the stack; sendEvent() delivers them before it returns and does
            // not take ownership.
            QKeyEvent first(QEvent::KeyPress, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(gallery.view.get(), &first);
            for (int i = 0; i < 3; ++i) {
                // The last argument marks the press as an automatic repeat. This is what the
                // button has to tell apart, and key() offers no way to set it.
                QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, text, true);
                QCoreApplication::sendEvent(gallery.view.get(), &repeat);
            }
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(gallery.view.get(), &release);
        }
        // One activation for Return and one for Space. If every press event fired, the four
        // presses of each key would add up to 8.
        QCOMPARE(spy.count(), 2);
    }

    // Buttons that show only a symbol tell their name in a tooltip when reached by Tab; the
    // floating one sits at the foot of its page, so its tooltip opens above it.
    void toolTipOnFocus_data() {
        // "above" is the expected sign of the tooltip's y: true for a tip that starts over the top
        // edge of its button.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("above");
        QTest::newRow("icon button") << "iconButton"
                                     << "Abmelden" << false;
        QTest::newRow("floating button") << "fab"
                                         << "Rezept hinzufügen" << true;
    }
    void toolTipOnFocus() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, above);
        Gallery gallery;
        QVERIFY(QTest::qWaitForWindowActive(gallery.view.get()));
        QObject* tip = gallery.find(name)->findChild<QObject*>("toolTip");
        QVERIFY(tip);
        // Checked before the focus moves, so that the wait below shows that the focus opened the
        // tip.
        QVERIFY(!tip->property("visible").toBool());
        gallery.focus(name);
        QTRY_VERIFY(tip->property("visible").toBool());
        QCOMPARE(tip->property("text").toString(), text);
        // A pop-up's y is relative to its parent item, so a negative value puts its top edge above
        // the parent's.
        QCOMPARE(tip->property("y").toReal() < 0, above);
    }

    // The segments are one exclusive choice; the arrow keys move it.
    void segmentedChoice() {
        Gallery gallery;
        QVERIFY(QTest::qWaitForWindowActive(gallery.view.get()));
        QSignalSpy spy(gallery.view->rootObject(), SIGNAL(activated(QString)));
        QObject* choice = gallery.find("appearance");
        // The path from here: Right moves choice and focus from segment 0 to 1, Tab moves the
        // focus alone to 2, and Space then chooses 2.
        gallery.segment(0)->forceActiveFocus(Qt::TabFocusReason);
        gallery.key(Qt::Key_Right);
        QCOMPARE(choice->property("currentIndex").toInt(), 1);
        QVERIFY(gallery.segment(1)->hasActiveFocus());
        gallery.key(Qt::Key_Tab);
        gallery.key(Qt::Key_Space);
        QCOMPARE(choice->property("currentIndex").toInt(), 2);
        const QList<bool> checked{gallery.segment(0)->property("checked").toBool(),
                                  gallery.segment(1)->property("checked").toBool(),
                                  gallery.segment(2)->property("checked").toBool()};
        QCOMPARE(checked, (QList<bool>{false, false, true}));
        gallery.key(Qt::Key_Space); // choosing the chosen one again changes nothing
        QCOMPARE(gallery.segment(2)->property("checked").toBool(), true);
        // Taken before the index is set from outside, so the count covers the key presses alone.
        QCOMPARE(spy.count(), 3);
        // The earlier key presses changed the segments' checked state. Had one of them replaced a
        // segment's binding by a plain value, that segment would no longer follow currentIndex,
        // and the two checks below would fail.
        choice->setProperty("currentIndex", 0); // and a choice from outside shows
        QCOMPARE(gallery.segment(0)->property("checked").toBool(), true);
        QCOMPARE(gallery.segment(2)->property("checked").toBool(), false);
    }

    // Menu, dialog and the combo box's list open from the keyboard and close on Escape; the
    // focus goes back to where it was.
    void escapeClosesPopups_data() {
        // An empty popup name tells the test to take the pop-up from the opener's own "popup"
        // property. Escape on the dialog counts as rejecting it and is reported; the menu and the
        // combo box are to close without a signal.
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QStringList>("activated");
        QTest::newRow("menu") << "menuButton"
                              << "menu" << QStringList{};
        QTest::newRow("dialog") << "dialogButton"
                                << "dialog" << QStringList{"dialogRejected"};
        QTest::newRow("combo box") << "combo"
                                   << "" << QStringList{};
    }
    void escapeClosesPopups() {
        QFETCH(QString, opener);
        QFETCH(QString, popup);
        QFETCH(QStringList, activated);
        Gallery gallery;
        QVERIFY(QTest::qWaitForWindowActive(gallery.view.get()));
        QSignalSpy spy(gallery.view->rootObject(), SIGNAL(activated(QString)));
        QObject* shown = popup.isEmpty() ? gallery.find(opener)->property("popup").value<QObject*>()
                                         : gallery.find(popup);
        QVERIFY(shown);
        gallery.focus(opener);
        gallery.key(Qt::Key_Space);
        // "opened" turns true once the opening transition is over, so Escape meets a pop-up that
        // is fully there. "visible" in turn stays true until the closing transition has ended,
        // which is why both are polled.
        QTRY_VERIFY(shown->property("opened").toBool());
        gallery.key(Qt::Key_Escape);
        QTRY_VERIFY(!shown->property("visible").toBool());
        QTRY_VERIFY(gallery.focused(opener));
        QStringList names;
        for (const auto& arguments : spy)
            names << arguments.at(0).toString();
        QCOMPARE(names, activated);
    }

    // The dialog focuses its accepting button; Tab stays inside it; Return accepts.
    void dialogKeyboard() {
        Gallery gallery;
        QVERIFY(QTest::qWaitForWindowActive(gallery.view.get()));
        QSignalSpy spy(gallery.view->rootObject(), SIGNAL(activated(QString)));
        gallery.focus("dialogButton");
        gallery.key(Qt::Key_Return);
        QObject* dialog = gallery.find("dialog");
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto* accept = dialog->findChild<QQuickItem*>("confirmButton");
        auto* reject = dialog->findChild<QQuickItem*>("cancelButton");
        QVERIFY(accept && reject);
        QVERIFY(accept->hasActiveFocus());
        // With two buttons in the dialog, four Tabs go round twice, so focus that slipped out at
        // either button would be noticed.
        for (int i = 0; i < 4; ++i) {
            gallery.key(Qt::Key_Tab);
            QVERIFY(accept->hasActiveFocus() || reject->hasActiveFocus());
        }
        // The loop accepts either button, so the focus is put back explicitly; otherwise Return
        // might press the rejecting one.
        accept->forceActiveFocus(Qt::TabFocusReason);
        gallery.key(Qt::Key_Return);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Exactly one signal: opening the dialog reports nothing, and accepting it does not report
        // a rejection as well.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), "dialogAccepted");
    }

    // The menu moves with the arrow keys and Return picks the entry.
    void menuKeyboard() {
        Gallery gallery;
        QVERIFY(QTest::qWaitForWindowActive(gallery.view.get()));
        QSignalSpy spy(gallery.view->rootObject(), SIGNAL(activated(QString)));
        gallery.focus("menuButton");
        gallery.key(Qt::Key_Return);
        QObject* menu = gallery.find("menu");
        QTRY_VERIFY(menu->property("opened").toBool());
        // Which entry the two Downs reach depends on the order of the entries in the gallery's
        // menu; the expected "deleteItem" has to follow if that changes.
        gallery.key(Qt::Key_Down);
        gallery.key(Qt::Key_Down);
        gallery.key(Qt::Key_Return);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), "deleteItem");
    }

    // What a screen reader is told of each control.
    void accessibleRolesAndNames_data() {
        // Roles are kept as int, which QTest can store and print without declaring the enum as a
        // metatype. Switch and chip are expected under the check box role, as toggles.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("accessibleName");
        QTest::newRow("filled button") << "filled" << int(QAccessible::Button) << "Speichern";
        QTest::newRow("outlined button") << "outlined" << int(QAccessible::Button) << "Verwerfen";
        QTest::newRow("icon button") << "iconButton" << int(QAccessible::Button) << "Abmelden";
        QTest::newRow("floating button")
            << "fab" << int(QAccessible::Button) << "Rezept hinzufügen";
        QTest::newRow("text field") << "input" << int(QAccessible::EditableText) << "E-Mail";
        QTest::newRow("password field")
            << "password" << int(QAccessible::EditableText) << "Passwort";
        QTest::newRow("text area") << "area" << int(QAccessible::EditableText) << "Schritte";
        QTest::newRow("check box") << "check" << int(QAccessible::CheckBox) << "Milch";
        QTest::newRow("switch") << "switch" << int(QAccessible::CheckBox) << "Benachrichtigungen";
        QTest::newRow("chip") << "chip" << int(QAccessible::CheckBox) << "Vegetarisch";
        QTest::newRow("segmented choice")
            << "appearance" << int(QAccessible::Grouping) << "Darstellung";
        QTest::newRow("combo box") << "combo" << int(QAccessible::ComboBox) << "Einheit";
        QTest::newRow("spin box") << "spin" << int(QAccessible::SpinBox) << "Portionen";
        QTest::newRow("progress bar")
            << "progressBar" << int(QAccessible::ProgressBar) << "PDF wird erstellt";
        QTest::newRow("spinner") << "spinner" << int(QAccessible::Indicator) << "Bitte warten";
        QTest::newRow("error line") << "error" << int(QAccessible::AlertMessage) << "";
    }
    void accessibleRolesAndNames() {
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QString, accessibleName);
        // No wait for an active window: the interfaces are asked directly and no key is sent.
        Gallery gallery;
        QAccessibleInterface* control = accessible(gallery.find(name));
        QVERIFY(control);
        QCOMPARE(int(control->role()), role);
        QCOMPARE(control->text(QAccessible::Name), accessibleName);
        // Checked in every row, so it also catches an ordinary field that claims to be a password
        // field.
        QCOMPARE(control->state().passwordEdit, name == "password");
    }

    // Each segment is a toggle that says whether it is the chosen one.
    void accessibleSegments() {
        Gallery gallery;
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface* segment = accessible(gallery.segment(i));
            QCOMPARE(segment->role(), QAccessible::CheckBox);
            // The gallery starts with the first segment chosen: i = 0 expects true, 1 and 2 expect
            // false.
            QCOMPARE(segment->state().checked, i == 0);
        }
        QCOMPARE(accessible(gallery.segment(1))->text(QAccessible::Name), "Hell");
    }

    // The screen reader's press and toggle act like a click on an enabled control and do
    // nothing on a disabled one.
    void accessiblePress_data() {
        // "acts" is used twice: as the expected number of clicks, 1 or 0, and as the expected
        // checked state of a checkable control. The second use requires that the check boxes, the
        // switch and the chip start unchecked.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("acts");
        // Taken from Qt rather than written out, because doAction() compares names and an unknown
        // one would do nothing.
        const QString press = QAccessibleActionInterface::pressAction();
        const QString toggle = QAccessibleActionInterface::toggleAction();
        QTest::newRow("enabled button") << "filled" << press << true;
        QTest::newRow("disabled button") << "disabledButton" << press << false;
        QTest::newRow("disabled floating button") << "disabledFab" << press << false;
        QTest::newRow("enabled check box") << "check" << press << true;
        QTest::newRow("toggle of a check box") << "check" << toggle << true;
        QTest::newRow("disabled check box") << "disabledCheck" << press << false;
        QTest::newRow("toggle of a disabled check box") << "disabledCheck" << toggle << false;
        QTest::newRow("switch") << "switch" << press << true;
        QTest::newRow("chip") << "chip" << press << true;
    }
    void accessiblePress() {
        QFETCH(QString, name);
        QFETCH(QString, action);
        QFETCH(bool, acts);
        Gallery gallery;
        QObject* control = gallery.find(name);
        QSignalSpy clicked(control, SIGNAL(clicked()));
        QAccessibleActionInterface* actions = accessible(control)->actionInterface();
        QVERIFY(actions);
        actions->doAction(action);
        // Counted without waiting, so the click has to happen within doAction() itself.
        QCOMPARE(clicked.count(), acts ? 1 : 0);
        if (control->property("checkable").toBool())
            QCOMPARE(control->property("checked").toBool(), acts);
    }

    // A chosen segment stays chosen when the screen reader presses it again.
    void accessiblePressOfTheChosenSegment() {
        Gallery gallery;
        accessible(gallery.segment(1))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        // The first press chose segment 1. The second press below is the real case: a plain toggle
        // would switch that segment off and leave nothing chosen.
        QCOMPARE(gallery.find("appearance")->property("currentIndex").toInt(), 1);
        accessible(gallery.segment(1))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(gallery.segment(1)->property("checked").toBool(), true);
        QCOMPARE(gallery.segment(0)->property("checked").toBool(), false);
    }

    // Markup in a text shows as it stands: no bold, no link, no image fetched. It may come from
    // users, the backend or a web page.
    void textIsPlain_data() {
        // "property" is the one through which the control takes its text, which differs: "label"
        // for the filled button and the fields, "title" for the dialog, "text" for the others.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("property");
        QTest::newRow("body text") << "body"
                                   << "text";
        QTest::newRow("error line") << "error"
                                    << "text";
        QTest::newRow("filled button") << "filled"
                                       << "label";
        QTest::newRow("text button") << "textButton"
                                     << "text";
        QTest::newRow("check box") << "check"
                                   << "text";
        QTest::newRow("switch") << "switch"
                                << "text";
        QTest::newRow("chip") << "chip"
                              << "text";
        QTest::newRow("field label") << "input"
                                     << "label";
        QTest::newRow("text area label") << "area"
                                         << "label";
        QTest::newRow("menu entry") << "renameItem"
                                    << "text";
        QTest::newRow("dialog title") << "dialog"
                                      << "title";
    }
    void textIsPlain() {
        QFETCH(QString, name);
        QFETCH(QString, property);
        // Each tag would show if it were interpreted: bold and link change the text, and the image
        // would be asked for from the local machine.
        const QString markup =
            QStringLiteral("<b>fett</b> <a href=\"http://127.0.0.1:9/\">Link</a> "
                           "<img src=\"http://127.0.0.1:9/bild.png\">");
        Gallery gallery;
        QObject* control = gallery.find(name);
        QVERIFY(control);
        // setProperty() returns false for a property that the object does not declare, so a wrong
        // name in the table fails here.
        QVERIFY(control->setProperty(qPrintable(property), markup));
        // every text item that shows it, wherever the control keeps it
        QList<QQuickItem*> shown;
        // findChildren() leaves out the object it is called on, so the control is added by itself;
        // for "body" it may be the text item.
        QList<QObject*> candidates = control->findChildren<QObject*>();
        candidates << control;
        // What a pop-up shows need not be among its QObject children, so its content and its
        // header are searched through their properties.
        if (auto* popup = control->property("contentItem").value<QQuickItem*>())
            candidates << popup->findChildren<QObject*>();
        if (auto* header = control->property("header").value<QQuickItem*>())
            candidates << header;
        for (QObject* object : candidates) {
            auto* text = qobject_cast<QQuickItem*>(object);
            // The two classes are private to Qt Quick, hence the test by class name. An item can
            // be reached by more than one of the searches above, hence the check for duplicates.
            if (text && (text->inherits("QQuickText") || text->inherits("QQuickTextEdit")) &&
                text->property("text").toString() == markup && !shown.contains(text))
                shown << text;
        }
        // Without a match the loop below would have nothing to compare and the test would pass
        // unnoticed.
        QVERIFY2(!shown.isEmpty(), qPrintable(name));

        // The yardstick is a Text that is told to show plain text. With the same font and the same
        // string both must be equally wide; a control that read the markup would lay out "fett" in
        // place of "<b>fett</b>" and differ.
        QQmlComponent reference(gallery.view->engine());
        reference.setData("import QtQuick\nText { textFormat: Text.PlainText }", QUrl());
        for (QQuickItem* text : shown) {
            std::unique_ptr<QObject> plain(reference.create());
            plain->setProperty("font", text->property("font"));
            plain->setProperty("text", markup);
            // The implicit width includes the padding, which the reference does not have. An item
            // without these properties gives 0 here.
            const qreal padding =
                text->property("leftPadding").toReal() + text->property("rightPadding").toReal();
            QCOMPARE(text->implicitWidth() - padding, plain->property("implicitWidth").toReal());
            QString link;
            QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, link),
                                      Q_ARG(qreal, text->implicitWidth() / 2),
                                      Q_ARG(qreal, text->implicitHeight() / 2));
            QCOMPARE(link, QString());
        }
    }

    // Typed markup stays text in the multi-line field, character for character.
    void textAreaIsPlain() {
        Gallery gallery;
        QObject* area = gallery.find("area");
        const QString markup =
            QStringLiteral("<b>1.</b> Zwiebeln <img src=\"http://127.0.0.1:9/x\">");
        area->setProperty("text", markup);
        QCOMPARE(area->property("text").toString(), markup);
        // The length counts the characters shown, without tags if the text is read as rich text;
        // interpreted markup would make it smaller than the string.
        QCOMPARE(area->property("length").toInt(), markup.size());
    }

    // Focus on an item outside the visible part of a scrolling view brings the item into sight,
    // down a page and along a row; an item in sight leaves the view where it is.
    void focusScrollsIntoView_data() {
        // The view is 240 by 120 with 10 chips, 8 apart. In one column, chip 7 has seven chips and
        // 56 pixels of gaps above it, so it lies below the edge once chips are taller than about 9
        // pixels. With ten columns they form a single row, where chip 0 sits at the start and chip
        // 7 far to the right.
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("moves");
        QTest::newRow("down a page") << 1 << 7 << true;
        QTest::newRow("along a row") << 10 << 7 << true;
        QTest::newRow("in sight") << 10 << 0 << false;
    }
    void focusScrollsIntoView() {
        QFETCH(int, columns);
        QFETCH(int, target);
        QFETCH(bool, moves);
        Gallery gallery;
        QVERIFY(QTest::qWaitForWindowActive(gallery.view.get()));
        QQmlComponent component(gallery.view->engine());
        component.setData("import QtQuick\nimport Zestrel\n"
                          "Flickable {\n"
                          "    id: view\n"
                          "    property alias columns: grid.columns\n"
                          "    width: 240; height: 120\n"
                          "    contentWidth: grid.width; contentHeight: grid.height\n"
                          "    ScrollToFocus { flickable: view }\n"
                          "    Grid {\n"
                          "        id: grid\n"
                          "        spacing: 8\n"
                          "        Repeater {\n"
                          "            model: 10\n"
                          "            Chip { required property int index; objectName: 'c' + index;"
                          " text: 'Kategorie ' + index }\n"
                          "        }\n"
                          "    }\n"
                          "}\n",
                          QUrl());
        // Initial properties are set during creation, so the grid has its column count from the
        // start. The object is declared after the gallery and thus destroyed before the engine it
        // belongs to.
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{"columns", columns}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* view = qobject_cast<QQuickItem*>(object.get());
        // An item can take the active focus only inside a window. This sets the visual parent
        // alone; the unique_ptr remains the owner.
        view->setParentItem(gallery.view->contentItem());
        // Delegates are items of the grid, not its QObject children.
        QQuickItem* chip = nullptr;
        // Two levels down: the flickable's content item holds the grid, and the grid holds the
        // chips.
        for (QQuickItem* item : view->property("contentItem").value<QQuickItem*>()->childItems())
            for (QQuickItem* cell : item->childItems())
                if (cell->objectName() == QStringLiteral("c%1").arg(target))
                    chip = cell;
        QVERIFY(chip);
        chip->forceActiveFocus(Qt::TabFocusReason);
        // The mapping includes the scroll offset, so this is where the chip appears in the view
        // now. It is read right after the focus change, without a wait, and the whole chip has to
        // fit.
        const QRectF shown = chip->mapRectToItem(view, QRectF(0, 0, chip->width(), chip->height()));
        QVERIFY2(QRectF(0, 0, view->width(), view->height()).contains(shown),
                 qPrintable(QStringLiteral("%1,%2").arg(shown.x()).arg(shown.y())));
        // Both offsets start at 0, so one check covers scrolling down as well as sideways.
        const bool moved =
            view->property("contentX").toReal() > 0 || view->property("contentY").toReal() > 0;
        QCOMPARE(moved, moves);
    }

    // The theme spells some of Qt's values as numbers (so that bindings need not name them);
    // they must be Qt's.
    void themeNumbersAreQtValues() {
        Gallery gallery;
        QQmlComponent component(gallery.view->engine());
        component.setData(
            "import QtQuick\nimport Zestrel\nQtObject {\n"
            "    property var values: [Theme.easeOut, Theme.tabFocus,\n"
            "        Theme.pointingCursor, Theme.rightButton, Theme.emailInputHints]\n"
            "}\n",
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // Compared by position, so the order must be that of the list in the QML above.
        // Theme.rightButton, for example, must be 2, the value of Qt::RightButton.
        const QVariantList expected{int(QEasingCurve::OutCubic), int(Qt::TabFocus),
                                    int(Qt::PointingHandCursor), int(Qt::RightButton),
                                    int(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase)};
        const QVariantList values = object->property("values").toList();
        // Comes before the loop because a shorter list would leave values unchecked and a longer
        // one would read past the end of "expected".
        QCOMPARE(values.size(), expected.size());
        for (qsizetype i = 0; i < values.size(); ++i)
            QCOMPARE(values[i].toInt(), expected[i].toInt());
    }

    // A check box shows the tick when checked and the bar alone when partly checked.
    void checkBoxIndicator_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("bar");
        QTest::newRow("unchecked") << int(Qt::Unchecked) << false << false;
        QTest::newRow("partly checked") << int(Qt::PartiallyChecked) << false << true;
        QTest::newRow("checked") << int(Qt::Checked) << true << false;
    }

    void checkBoxIndicator() {
        QFETCH(int, state);
        QFETCH(bool, tick);
        QFETCH(bool, bar);
        Gallery gallery;
        QQmlComponent component(gallery.view->engine());
        component.setData(
            "import QtQuick\nimport Zestrel\nCheckBox { text: 'Milch'; tristate: true }\n", QUrl());
        std::unique_ptr<QObject> box(component.create());
        QVERIFY2(box, qPrintable(component.errorString()));
        box->setProperty("checkState", state);
        auto* indicator = box->property("indicator").value<QQuickItem*>();
        QVERIFY(indicator);
        auto* shownTick = indicator->findChild<QQuickItem*>(QStringLiteral("tick"));
        auto* shownBar = indicator->findChild<QQuickItem*>(QStringLiteral("partlyCheckedBar"));
        QVERIFY(shownTick && shownBar);
        // isVisible() is the effective visibility: it is false as well if an item around the tick
        // or bar is hidden.
        QCOMPARE(shownTick->isVisible(), tick);
        QCOMPARE(shownBar->isVisible(), bar);
    }

    // Every size and weight that the theme gives text has its font loaded ahead of the first view.
    void themeTextStylesAreLoadedAhead() {
        Gallery gallery;
        QQmlComponent component(gallery.view->engine());
        // The pairs of pixel size and weight are listed by hand, so a new text style in the theme
        // needs an entry here to be covered. 400 is the normal weight.
        component.setData("import QtQuick\nimport Zestrel\nQtObject {\n"
                          "    property var styles: [\n"
                          "        [Theme.captionSize, 400], [Theme.bodySize, 400],\n"
                          "        [Theme.labelSize, 400], [Theme.noticeTextSize, 400],\n"
                          "        [Theme.fieldTextSize, 400], [Theme.labelSize, Font.DemiBold],\n"
                          "        [Theme.buttonLabelSize, Theme.buttonLabelWeight],\n"
                          "        [Theme.titleSize, Theme.titleWeight]]\n"
                          "}\n",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        for (const QVariant& style : object->property("styles").toList()) {
            const QVariantList pair = style.toList();
            const int size = pair.at(0).toInt();
            const int weight = pair.at(1).toInt();
            // Size and weight have to match in the same entry: Theme.labelSize is used at 400 and
            // at DemiBold, and one loaded font does not stand for the other.
            const bool loaded = std::any_of(
                std::begin(themeTextStyles), std::end(themeTextStyles),
                [&](const ThemeTextStyle& s) { return s.pixelSize == size && s.weight == weight; });
            QVERIFY2(loaded, qPrintable(QStringLiteral("%1 px, weight %2").arg(size).arg(weight)));
        }
    }

    // The list's scroll bar follows the view and scrolls it when dragged.
    void scrollBarFollowsTheView() {
        Gallery gallery;
        QVERIFY(QTest::qWaitForWindowExposed(gallery.view.get()));
        // Makes the window small enough that the content no longer fits. The layout follows later,
        // hence the wait for the bar's size, which is the visible share of the content: below 1
        // there is something to scroll.
        gallery.view->resize(400, 300);
        QObject* bar = gallery.find("scrollBar");
        QObject* view = gallery.find("scroller");
        QTRY_VERIFY(bar->property("size").toReal() < 1);
        QVERIFY(bar->property("visible").toBool());
        view->setProperty("contentY", 200);
        QVERIFY(bar->property("position").toReal() > 0);
        QMetaObject::invokeMethod(bar, "increase");
        QVERIFY(view->property("contentY").toReal() > 200);
    }
};

// Creates the application object and runs the slots. The moc include below is needed because a
// class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
