#include "onboarding_window.h"

#include <QStandardPaths>

using namespace zestrel;
using namespace zestrel::testing;

// The whole way in through the real views in the shell's window, against a real backend: a
// founder registers and founds a family, a second person signs in and joins with its code.
class TestOnboardingFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(fixture_.start(), qPrintable(fixture_.error()));
        QVERIFY(window_.start(fixture_));
        QVERIFY(showing("Anmelden"));
    }

    void cleanupTestCase() {
        window_.stop();
        fixture_.stop();
    }

    void founderRegistersAndFoundsAFamily() {
        click("signupLink");
        QVERIFY(showing("Registrieren"));
        QCOMPARE(router().location(), QString("/signup"));

        // Nothing typed: every field complains and nothing is sent.
        fixture_.log().clear();
        click("submitButton");
        QCOMPARE(textOf("nameError"), QString("Bitte Namen eingeben"));
        QCOMPARE(textOf("emailError"), QString("Bitte gültige E-Mail eingeben"));
        QCOMPARE(textOf("passwordError"), QString("Mindestens 6 Zeichen"));
        QCOMPARE(fixture_.log().requests.size(), 0);

        founderEmail_ = uniqueEmail("gruenderin");
        type("nameField", "Greta Gruen");
        type("emailField", founderEmail_);
        type("passwordField", testPassword);
        // A double click: the button is disabled from the first press, one request goes out.
        const QPoint button = centre(item("submitButton"));
        QTest::mouseDClick(window_.view(), Qt::LeftButton, {}, button);
        QCOMPARE(fixture_.log().count("/auth/v1/signup"), 1);

        // The session moves the user on: without a family, to the choice.
        QVERIFY(showing("Familie"));
        QCOMPARE(router().location(), QString("/family"));
        QCOMPARE(textOf("introText"), QString("Gründe eine neue Familiengruppe oder tritt einer "
                                              "bestehenden per Einladungscode bei."));
        QCOMPARE(fixture_.log().count("/auth/v1/signup"), 1);

        click("createButton");
        QVERIFY(showing("Familie gründen"));
        type("familyNameField", "  Familie Gruen ");
        fixture_.log().clear();
        QTest::keyClick(window_.view(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(item("inviteCodeText")->isVisible(), 15000);
        QCOMPARE(textOf("successText"),
                 QString("Familie erstellt! Teile diesen Code mit deiner Familie:"));
        inviteCode_ = textOf("inviteCodeText");
        QVERIFY(!inviteCode_.isEmpty());

        // The new family becomes active and the router looks again; the code stays on screen.
        QTRY_VERIFY_WITH_TIMEOUT(activeFamily().has_value(), 15000);
        founderFamily_ = *activeFamily();
        QCOMPARE(
            awaitTask(FamilyRepository(fixture_.client()).getFamily(founderFamily_)).inviteCode(),
            inviteCode_);
        QCOMPARE(awaitTask(FamilyRepository(fixture_.client()).getFamily(founderFamily_)).name(),
                 QString("Familie Gruen"));
        QTest::qWait(300);
        QCOMPARE(router().location(), QString("/family/create"));
        QCOMPARE(textOf("inviteCodeText"), inviteCode_);

        // Founded once: the name field is out of reach, the focus is on the way on, and a
        // further submit of the form does nothing.
        QVERIFY(item("continueButton")->hasActiveFocus());
        QVERIFY(!item("familyNameField")->isEnabled());
        QTest::keyClick(window_.view(), 'x');
        QCOMPARE(textOf("familyNameField"), QString("  Familie Gruen "));
        QVERIFY(QMetaObject::invokeMethod(page()->property("screen").value<QObject*>(), "submit"));
        QTest::qWait(300);
        QCOMPARE(fixture_.log().count("/rpc/create_family"), 1);
        QCOMPARE(textOf("inviteCodeText"), inviteCode_);

        click("copyCodeButton");
        QCOMPARE(window_.clipboard().texts, QStringList{inviteCode_});
        QTRY_COMPARE(notice(), QString("Code kopiert"));

        // Return is the focused "Weiter zu den Rezepten".
        QTest::keyClick(window_.view(), Qt::Key_Return);
        QVERIFY(showing("Unsere Rezepte"));
        QCOMPARE(router().location(), QString("/"));

        signOutThroughSettings();
        QCOMPARE(router().location(), QString("/login"));
    }

    void secondPersonJoinsWithTheCode() {
        QVERIFY(!inviteCode_.isEmpty());
        const QString email = uniqueEmail("beitretender");
        click("signupLink");
        QVERIFY(showing("Registrieren"));
        type("nameField", "Ben Beitritt");
        type("emailField", email);
        type("passwordField", testPassword);
        click("submitButton");
        QVERIFY(showing("Familie"));

        // Signing out from the choice leads back to the sign-in.
        click("signOutButton");
        QVERIFY(showing("Anmelden"));
        QCOMPARE(router().location(), QString("/login"));

        // The address of the latest registration is offered.
        QCOMPARE(textOf("emailField"), email);
        type("passwordField", "falsch!");
        click("submitButton");
        QTRY_VERIFY_WITH_TIMEOUT(item("errorText")->isVisible(), 15000);
        QCOMPARE(textOf("errorHint"), QString("E-Mail-Adresse oder Passwort ist falsch."));
        QCOMPARE(textOf("errorText"),
                 QString("Anmeldung fehlgeschlagen: AuthError: Invalid login "
                         "credentials (Status 400, Code invalid_credentials)"));
        QCOMPARE(item("submitButton")->isEnabled(), true);

        clear("passwordField");
        type("passwordField", testPassword);
        click("submitButton");
        QVERIFY(showing("Familie"));

        click("joinButton");
        QVERIFY(showing("Familie beitreten"));
        type("codeField", "FALSCH1");
        click("submitButton");
        QTRY_VERIFY_WITH_TIMEOUT(item("errorText")->isVisible(), 15000);
        QCOMPARE(textOf("errorHint"), QString("Diesen Code gibt es nicht. Ein Code hat 10 Zeichen "
                                              "aus A–Z und 2–9, ohne 0, O, 1, I, L."));
        // The failure's own words once, not wrapped in a guess that repeats them.
        QCOMPARE(textOf("errorText"), QString("Beitritt fehlgeschlagen: PostgrestError: Ungültiger "
                                              "Einladungscode (Code P0001, Status 400)"));
        QCOMPARE(textOf("codeField"), QString("FALSCH1"));

        clear("codeField");
        type("codeField", inviteCode_ + " ");
        click("submitButton");
        // Closed, uncovering the choice, which gives way to the recipes of the joined family.
        QVERIFY(showing("Unsere Rezepte"));
        QCOMPARE(router().location(), QString("/"));
        QCOMPARE(activeFamily(), std::optional<QString>(founderFamily_));
        QTRY_COMPARE_WITH_TIMEOUT(
            notice(), QString("Du bist der Familie „Familie Gruen“ beigetreten."), 15000);

        signOutThroughSettings();
    }

private:
    Router& router() { return window_.router(); }

    // From the recipe list: the gear, then "Abmelden" on the settings.
    void signOutThroughSettings() {
        click("settingsButton");
        QVERIFY(showing("Einstellungen"));
        click("signOutButton");
        QVERIFY(showing("Anmelden"));
    }

    QQuickItem* page() { return window_.page(); }
    bool showing(const QString& title) { return window_.showing(title); }
    QQuickItem* item(const QString& name) { return window_.item(name); }
    QString textOf(const QString& name) { return window_.textOf(name); }
    QString notice() { return window_.notice(); }
    QPoint centre(QQuickItem* target) { return window_.centre(target); }

    void click(const QString& name) {
        QQuickItem* target = item(name);
        QVERIFY2(target->isVisible() && target->isEnabled(), qPrintable(name));
        window_.click(name);
    }

    // Clicks into the field and types, as a user does; the texts here are ASCII.
    void type(const QString& field, const QString& text) {
        QVERIFY(window_.typeInto(field, text));
        QCOMPARE(textOf(field).right(text.size()), text);
    }

    void clear(const QString& field) {
        click(field);
        QTRY_VERIFY(item(field)->hasActiveFocus());
        QTest::keySequence(window_.view(), QKeySequence::SelectAll);
        window_.key(Qt::Key_Backspace);
        QCOMPARE(textOf(field), QString());
    }

    std::optional<QString> activeFamily() {
        const auto state = window_.container().read(currentFamilyIdProvider);
        if (state.isLoading() || !state.hasValue())
            return std::nullopt;
        return state.value();
    }

    AppFixture fixture_;
    OnboardingWindow window_;
    QString founderEmail_;
    QString inviteCode_;
    QString founderFamily_;
};

QTEST_MAIN(TestOnboardingFlow)
#include "tst_onboarding_flow.moc"
