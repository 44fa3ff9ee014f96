/*
 * Runs the screens in one window against one backend, both shared by all tests, so the slots build
 * on each other in the order they are declared. The tests of the fields come first and leave the
 * fields empty. The table test then moves through the views: reach() takes the steps to a view,
 * and the rows read the accessible node of one object each. The keyboard walk signs out first and
 * so starts from a known page. A failed check inside a helper ends just that helper, not the test
 * that called it.
 */
#include "onboarding_window.h"

#include <functional>
#include <map>
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QStandardPaths>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

const QString wrongPasswordHint = QStringLiteral("E-Mail-Adresse oder Passwort ist falsch.");
// Expected in two places: as the description of the alert and as the text of the detail line below
// it.
const QString wrongPasswordLine =
    QStringLiteral("Anmeldung fehlgeschlagen: AuthError: Invalid login credentials (Status 400, "
                   "Code invalid_credentials)");
const QString unknownCodeHint = QStringLiteral(
    "Diesen Code gibt es nicht. Ein Code hat 10 Zeichen aus A–Z und 2–9, ohne 0, O, 1, I, L.");

} // namespace

// The sign-in and family screens as a screen reader and a keyboard user meet them: what each
// view tells the accessibility layer (role, name, description, password state), the fields'
// edit menu and password aids, and the whole way in with the keyboard alone.
class TestOnboardingAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Comes before the fixture and the window start, so that files they place through
        // QStandardPaths go to the test locations and not among the user's own.
        QStandardPaths::setTestModeEnabled(true);
        // As a screen reader does; Qt Quick gives its editors their roles from then on.
        QAccessible::setActive(true);
        QVERIFY2(fixture_.start(), qPrintable(fixture_.error()));
        QVERIFY(window_.start(fixture_));
        QVERIFY(window_.showing("Anmelden"));
    }

    void cleanupTestCase() {
        // The window uses the fixture's client, so it stops first.
        window_.stop();
        fixture_.stop();
    }

    // Right click focuses the field and opens the edit menu; its entries act on the field.
    void fieldEditMenu() {
        QVERIFY(window_.typeInto("emailField", "kim@example.org"));
        // Takes the focus away from the e-mail field, so that the right click below has to bring
        // it back.
        window_.click("passwordField");
        QTRY_VERIFY(window_.item("passwordField")->hasActiveFocus());

        window_.click("emailField", Qt::RightButton);
        pick("emailField", "selectAllItem");
        // The menu gives the focus back to the field it was opened on.
        QVERIFY(window_.item("emailField")->hasActiveFocus());
        QCOMPARE(window_.item("emailField")->property("selectedText").toString(),
                 QString("kim@example.org"));
        // A right click keeps the selection it lands on.
        window_.click("emailField", Qt::RightButton);
        // Cut needs a selection. The field ends up empty only if the address was still selected
        // after the second right click.
        pick("emailField", "cutItem");
        QCOMPARE(window_.textOf("emailField"), QString());
        // The field's own editing goes through the system clipboard; the window's recording
        // clipboard is not involved here.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("kim@example.org"));
        // The menu key opens it as well.
        window_.key(Qt::Key_Menu);
        pick("emailField", "pasteItem");
        QCOMPARE(window_.textOf("emailField"), QString("kim@example.org"));
        QVERIFY(window_.item("emailField")->hasActiveFocus());

        // Behind the dots: neither cut nor copy.
        QVERIFY(window_.typeInto("passwordField", "geheim"));
        // Something must be selected here. Otherwise cut and copy could be disabled for want of a
        // selection, and the check would say nothing about passwords.
        window_.key(Qt::Key_A, Qt::ControlModifier);
        window_.click("passwordField", Qt::RightButton);
        QObject* menu = nullptr;
        // The assignment is part of the condition, so the menu is looked up again on each try
        // until it is open.
        QTRY_VERIFY((menu = openMenu("passwordField")));
        QVERIFY(!menu->findChild<QQuickItem*>("cutItem")->isEnabled());
        QVERIFY(!menu->findChild<QQuickItem*>("copyItem")->isEnabled());
        QVERIFY(menu->findChild<QQuickItem*>("selectAllItem")->isEnabled());
        window_.key(Qt::Key_Escape);
        QTRY_VERIFY(!openMenu("passwordField"));
        QVERIFY(window_.item("passwordField")->hasActiveFocus());
    }

    // Follows the hint through a series of keys: x leaves it off, AB turns it on, Shift with c
    // keeps it on, the Caps Lock key turns it off, A turns it on again and a turns it off.
    void passwordAids() {
        QQuickItem* field = window_.item("passwordField");
        QQuickItem* hint = window_.item("passwordCapsLockHint");
        window_.click("passwordField");
        QTRY_VERIFY(field->hasActiveFocus());
        window_.typeKeys("x");
        QVERIFY(!hint->isVisible());
        // Capitals without Shift: Caps Lock is on.
        window_.typeKeys("AB");
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->property("text").toString(), QString("Die Feststelltaste ist aktiviert."));
        QVERIFY(accessible(field)->text(QAccessible::Description).contains("Feststelltaste"));
        // Shift then gives small letters, as Caps Lock does.
        QTest::sendKeyEvent(QTest::Click, window_.view(), Qt::Key_C, QString("c"),
                            Qt::ShiftModifier);
        QVERIFY(hint->isVisible());
        // The key alone has to clear the hint, before another letter shows the new state.
        window_.key(Qt::Key_CapsLock);
        QVERIFY(!hint->isVisible());
        window_.typeKeys("A");
        QVERIFY(hint->isVisible());
        window_.typeKeys("a");
        QVERIFY(!hint->isVisible());

        // Revealing the password must change what a screen reader is told and not just the dots:
        // passwordEdit goes from true to false and back.
        QVERIFY(accessible(field)->state().passwordEdit);
        window_.click("passwordReveal");
        QCOMPARE(field->property("echoMode").toInt(), 0); // TextInput.Normal
        QVERIFY(!accessible(field)->state().passwordEdit);
        window_.click("passwordReveal");
        QVERIFY(accessible(field)->state().passwordEdit);
        // The table test starts on this page and submits it empty, so nothing may be left in the
        // fields.
        clear("emailField");
        clear("passwordField");
    }

    // A network error quotes a long address without blanks; it wraps inside the form.
    void longAddressWraps() {
        // Built with the window's engine, so that the Zestrel import resolves as it does for the
        // app's own pages.
        QQmlComponent component(window_.view()->engine());
        component.setData("import QtQuick\nimport Zestrel\nErrorText { width: 300 }", QUrl());
        std::unique_ptr<QObject> line(component.create());
        QVERIFY2(line, qPrintable(component.errorString()));
        line->setProperty("text", "Beitritt fehlgeschlagen: Exception: Netzwerkfehler (POST "
                                  "http://127.0.0.1:54321/rest/v1/rpc/"
                                  "join_family_by_code?select=family_id): Connection refused");
        auto* detail = line->findChild<QQuickItem*>("errorDetail");
        QVERIFY(detail);
        QVERIFY(detail->property("lineCount").toInt() > 2);
        // The line count alone is not enough: the text could break at its blanks while the address
        // still ran past the 300 pixels.
        QVERIFY2(detail->property("contentWidth").toReal() <= 300,
                 qPrintable(detail->property("contentWidth").toString()));
    }

    // Each view in its states, in the order a user meets them. "{code}" stands for the invite
    // code, spelled out.
    void accessibilityTree_data() {
        // `view` is also what reach() goes by. It steps on from the view before and remembers just
        // the last one, so rows of one view must stay together and the views in this order. A
        // later view cannot be tested without the rows that lead to it.
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("object");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("password");

        const auto row = [](const char* view, const char* object, QAccessible::Role role,
                            const QString& name, const QString& description = {},
                            bool password = false) {
            QTest::addRow("%s: %s", view, object)
                << QString(view) << QString(object) << int(role) << name << description << password;
        };
        const auto edit = QAccessible::EditableText;
        const auto text = QAccessible::StaticText;
        const auto alert = QAccessible::AlertMessage;
        const auto button = QAccessible::Button;

        row("sign-in", "titleText", QAccessible::Heading, "Anmelden");
        row("sign-in", "emailField", edit, "E-Mail");
        row("sign-in", "passwordField", edit, "Passwort", {}, true);
        row("sign-in", "passwordReveal", QAccessible::CheckBox, "Passwort anzeigen");
        row("sign-in", "submitButton", button, "Anmelden");
        row("sign-in", "signupLink", button, "Noch kein Konto? Registrieren");
        // A field's error is expected twice: in the description of the field itself and as an
        // alert of its own.
        row("sign-in, empty submit", "emailField", edit, "E-Mail", "Bitte gültige E-Mail eingeben");
        row("sign-in, empty submit", "emailError", alert, "Bitte gültige E-Mail eingeben");
        row("sign-in, empty submit", "passwordField", edit, "Passwort", "Mindestens 6 Zeichen",
            true);
        // The alert is named by the readable hint, and the technical message is its description.
        row("sign-in, wrong password", "errorText", alert, wrongPasswordHint, wrongPasswordLine);
        row("sign-in, wrong password", "errorDetail", text, wrongPasswordLine);

        row("sign-up", "titleText", QAccessible::Heading, "Registrieren");
        row("sign-up", "nameField", edit, "Name");
        row("sign-up", "emailField", edit, "E-Mail");
        row("sign-up", "passwordField", edit, "Passwort", {}, true);
        row("sign-up", "submitButton", button, "Registrieren");
        row("sign-up", "loginLink", button, "Schon ein Konto? Anmelden");
        row("sign-up, account exists", "errorText", alert,
            "Für diese E-Mail-Adresse gibt es schon ein Konto. Melde dich an.",
            "Registrierung fehlgeschlagen: AuthError: User already registered (Status 422, Code "
            "user_already_exists)");
        row("sign-up, account exists", "accountExistsLink", button, "Zur Anmeldung");

        row("family choice", "titleText", QAccessible::Heading, "Familie");
        row("family choice", "introText", text,
            "Gründe eine neue Familiengruppe oder tritt einer bestehenden per Einladungscode bei.");
        row("family choice", "createButton", button, "Familie gründen");
        row("family choice", "joinButton", button, "Mit Code beitreten");
        row("family choice", "signOutButton", button, "Abmelden");

        row("create", "titleText", QAccessible::Heading, "Familie gründen");
        row("create", "familyNameField", edit, "Familienname");
        row("create", "submitButton", button, "Erstellen");
        row("create, founded", "successText", text,
            "Familie erstellt! Teile diesen Code mit deiner Familie:");
        // The backend makes the code during the run, so the table can hold just a placeholder.
        row("create, founded", "inviteCodeText", text, "Einladungscode: {code}");
        row("create, founded", "copyCodeButton", button, "Code kopieren");
        row("create, founded", "continueButton", button, "Weiter zu den Rezepten");

        row("join", "titleText", QAccessible::Heading, "Familie beitreten");
        row("join", "codeField", edit, "Einladungscode");
        row("join", "submitButton", button, "Beitreten");
        row("join, unknown code", "errorText", alert, unknownCodeHint,
            "Beitritt fehlgeschlagen: PostgrestError: Ungültiger Einladungscode (Code P0001, "
            "Status 400)");
    }

    void accessibilityTree() {
        QFETCH(QString, view);
        QFETCH(QString, object);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(bool, password);
        reach(view);
        // A check that fails in reach() returns from there alone. Without this the row would go on
        // and test the wrong page.
        if (QTest::currentTestFailed())
            return;

        QQuickItem* target = window_.item(object);
        QVERIFY2(target->isVisible(), qPrintable(object));
        QAccessibleInterface* node = accessible(target);
        QVERIFY(node);
        QCOMPARE(int(node->role()), role);
        // Names without the placeholder pass through unchanged.
        name.replace("{code}", spelled(code_));
        QCOMPARE(node->text(QAccessible::Name), name);
        QCOMPARE(node->text(QAccessible::Description), description);
        // Compared for all rows, so an object that wrongly claims to be a password field fails
        // too.
        QCOMPARE(bool(node->state().passwordEdit), password);
    }

    // Sign up, found, copy the code, sign out, sign in as someone else and join: Tab, Return,
    // Space and typing only. Tab is pressed until the wanted control has the focus, so the walk
    // holds whatever the starting focus of a page is; sign-out is never on the way.
    void keyboardOnlyWalk() {
        const QString founder = uniqueEmail("tastatur");
        const QString joiner = uniqueEmail("tastatur-beitritt");
        // The joiner's account exists already (made through a client of its own).
        {
            auto other = fixture_.standaloneClient();
            awaitTask(AuthRepository(*other).signUp(joiner, testPassword, "Jo"));
        }
        // The table test leaves the window signed in as the user who founded a family.
        signOutFromAnywhere();

        QVERIFY(tabTo("signupLink"));
        window_.key(Qt::Key_Return);
        QVERIFY(window_.showing("Registrieren"));
        QVERIFY(tabTo("nameField"));
        window_.typeKeys("Tilda");
        QVERIFY(tabTo("emailField"));
        window_.typeKeys(founder);
        QVERIFY(tabTo("passwordField"));
        window_.typeKeys(testPassword);
        // Return in the last field submits the form, so the walk needs no stop at the button.
        window_.key(Qt::Key_Return);
        QVERIFY(window_.showing("Familie"));

        QVERIFY(tabTo("createButton"));
        window_.key(Qt::Key_Space);
        QVERIFY(window_.showing("Familie gründen"));
        QVERIFY(tabTo("familyNameField"));
        window_.typeKeys("Tasten");
        window_.key(Qt::Key_Return);
        // The focus has to arrive here by itself once the family is founded; no Tab is pressed
        // before this check. The long timeout covers the backend's answer.
        QTRY_VERIFY_WITH_TIMEOUT(window_.item("continueButton")->hasActiveFocus(), 15000);
        // Kept for the second half, where the joiner types it.
        const QString code = window_.textOf("inviteCodeText");
        QVERIFY(tabTo("copyCodeButton"));
        window_.key(Qt::Key_Space);
        // The first text recorded in the whole run, so no earlier test may copy through this
        // clipboard. value() gives an empty string if nothing was copied, which fails the
        // comparison instead of reading past the end.
        QCOMPARE(window_.clipboard().texts.value(0), code);
        QTRY_COMPARE(window_.notice(), QString("Code kopiert"));
        QVERIFY(tabTo("continueButton"));
        window_.key(Qt::Key_Return);
        QVERIFY(window_.showing("Unsere Rezepte"));

        QVERIFY(tabTo("settingsButton"));
        window_.key(Qt::Key_Return);
        QVERIFY(window_.showing("Einstellungen"));
        QVERIFY(tabTo("signOutButton"));
        window_.key(Qt::Key_Return);
        QVERIFY(window_.showing("Anmelden"));

        // The founder's address is offered; the joiner types their own over it.
        QCOMPARE(window_.textOf("emailField"), founder);
        QVERIFY(tabTo("emailField"));
        // Selects the offered address, so that the first key typed replaces it.
        window_.key(Qt::Key_A, Qt::ControlModifier);
        window_.typeKeys(joiner);
        QVERIFY(tabTo("passwordField"));
        window_.typeKeys(testPassword);
        window_.key(Qt::Key_Return);
        QVERIFY(window_.showing("Familie"));
        QVERIFY(tabTo("joinButton"));
        window_.key(Qt::Key_Return);
        QVERIFY(window_.showing("Familie beitreten"));
        QVERIFY(tabTo("codeField"));
        window_.typeKeys(code);
        window_.key(Qt::Key_Return);
        QVERIFY(window_.showing("Unsere Rezepte"));
        // The name in the message is the one the founder typed above, which shows that the code
        // led to that family.
        QTRY_COMPARE_WITH_TIMEOUT(window_.notice(),
                                  QString("Du bist der Familie „Tasten“ beigetreten."), 15000);
    }

private:
    // Brings the app into the state a row of the table names, once, in table order.
    void reach(const QString& view) {
        // Rows of one view follow each other; the first takes the steps and the rest find the page
        // ready.
        if (view == reached_)
            return;
        // Set before the steps, so after a failure the other rows of this view do not repeat them
        // on a page in an unknown state.
        reached_ = view;
        if (view == "sign-in") {
            QVERIFY(window_.showing("Anmelden"));
        } else if (view == "sign-in, empty submit") {
            // Relies on both fields being empty, as passwordAids() leaves them.
            window_.click("submitButton");
        } else if (view == "sign-in, wrong password") {
            account_ = uniqueEmail("vorleser");
            auto other = fixture_.standaloneClient();
            // Signed up through a separate client, so the window itself stays signed out on this
            // page.
            awaitTask(AuthRepository(*other).signUp(account_, testPassword, "Vera"));
            QVERIFY(window_.typeInto("emailField", account_));
            // Seven characters pass the form's minimum of six, so it is the backend that turns the
            // password down.
            QVERIFY(window_.typeInto("passwordField", "falsch!"));
            window_.click("submitButton");
            QTRY_VERIFY_WITH_TIMEOUT(window_.item("errorHint")->isVisible(), 15000);
        } else if (view == "sign-up") {
            window_.click("signupLink");
            QVERIFY(window_.showing("Registrieren"));
        } else if (view == "sign-up, account exists") {
            QVERIFY(window_.typeInto("nameField", "Vera"));
            // The address registered for the wrong password is used again, which is what makes
            // this sign-up fail.
            QVERIFY(window_.typeInto("emailField", account_));
            QVERIFY(window_.typeInto("passwordField", testPassword));
            window_.click("submitButton");
            QTRY_VERIFY_WITH_TIMEOUT(window_.item("errorHint")->isVisible(), 15000);
        } else if (view == "family choice") {
            // Name and password are still filled in from the failed sign-up; a fresh address is
            // all it takes to succeed.
            clear("emailField");
            QVERIFY(window_.typeInto("emailField", uniqueEmail("vorleser-neu")));
            window_.click("submitButton");
            QVERIFY(window_.showing("Familie"));
        } else if (view == "create") {
            window_.click("createButton");
            QVERIFY(window_.showing("Familie gründen"));
        } else if (view == "create, founded") {
            QVERIFY(window_.typeInto("familyNameField", "Vorlese"));
            window_.key(Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(window_.item("inviteCodeText")->isVisible(), 15000);
            // Read from the page for the row that expects the code spelled out.
            code_ = window_.textOf("inviteCodeText");
        } else if (view == "join") {
            // The family exists: back to the choice, whose join form is the route's.
            window_.router().go("/family/join");
            QVERIFY(window_.showing("Familie beitreten"));
        } else if (view == "join, unknown code") {
            // Cannot match a real code by chance: it is too short and contains L and 1, which
            // codes do not use.
            QVERIFY(window_.typeInto("codeField", "FALSCH1"));
            window_.click("submitButton");
            QTRY_VERIFY_WITH_TIMEOUT(window_.item("errorHint")->isVisible(), 15000);
        } else {
            QFAIL(qPrintable("no such view: " + view));
        }
    }

    static QAccessibleInterface* accessible(QQuickItem* item) {
        // Qt owns the interface, so it must not be deleted here. It can be null, which the table
        // test checks before reading it.
        return QAccessible::queryAccessibleInterface(item);
    }

    // Splitting at the empty string gives the single characters with an empty string at either
    // end: "AB" becomes "", "A", "B", "", joined " A B ", and trimmed "A B".
    static QString spelled(const QString& code) { return code.split("").join(" ").trimmed(); }

    // The open edit menu of `field`, if any.
    QObject* openMenu(const QString& field) const {
        // A closed menu can still exist as a child of the field, so being found is not enough; it
        // has to be visible.
        for (QObject* menu : window_.item(field)->findChildren<QObject*>("fieldMenu"))
            if (menu->property("visible").toBool())
                return menu;
        return nullptr;
    }

    // Waits for the menu to open, clicks the entry with the mouse and waits until the menu is
    // gone, so that the next click or key reaches the page and not the menu. An entry that is
    // missing or disabled fails under its own name.
    void pick(const QString& field, const char* entry) {
        QObject* menu = nullptr;
        QTRY_VERIFY((menu = openMenu(field)));
        auto* item = menu->findChild<QQuickItem*>(entry);
        QVERIFY2(item && item->isEnabled(), entry);
        QTest::mouseClick(window_.view(), Qt::LeftButton, {}, window_.centre(item));
        QTRY_VERIFY(!openMenu(field));
    }

    // Empties the field the way a user does, with select all and Backspace, and checks the result.
    void clear(const QString& field) {
        window_.click(field);
        QTRY_VERIFY(window_.item(field)->hasActiveFocus());
        window_.key(Qt::Key_A, Qt::ControlModifier);
        window_.key(Qt::Key_Backspace);
        QCOMPARE(window_.textOf(field), QString());
    }

    // Tab until `name` has the focus; false after a full round without it.
    bool tabTo(const QString& name) {
        // The limit has to be larger than the number of Tab stops on a page. The focus is checked
        // before each press, so a control that already has it needs no Tab.
        for (int i = 0; i < 40; ++i) {
            // Page and control are looked up anew each time, since the page can change between two
            // presses.
            QQuickItem* top = window_.page();
            QQuickItem* target = top ? top->findChild<QQuickItem*>(name) : nullptr;
            if (target && target->hasActiveFocus())
                return true;
            window_.key(Qt::Key_Tab);
        }
        // The caller's QVERIFY reports no more than a false; this line tells which control was
        // missed and on which page.
        qWarning() << "Tab never reached" << name << "on" << window_.pageTitle();
        return false;
    }

    // Signs out through the client that the window shares, not through a button, and so works from
    // any page. The window has to follow to the sign-in page by itself.
    void signOutFromAnywhere() {
        awaitTask(AuthRepository(fixture_.client()).signOut());
        QVERIFY(window_.showing("Anmelden"));
    }

    // Declared before the window, so it is destroyed after it.
    AppFixture fixture_;
    OnboardingWindow window_;
    // The view reach() went to last; empty before the first row.
    QString reached_;
    // Registered for the wrong password and needed again for the sign-up that fails.
    QString account_;
    // Empty until the family of the table test is founded.
    QString code_;
};

// The class with Q_OBJECT is defined in this source file, so the code moc generates for it has to
// be included at the end.
QTEST_MAIN(TestOnboardingAccessibility)
#include "tst_onboarding_accessibility.moc"
