#include "core/platform_services.h"
#include "core/preferences.h"
#include "core/providers.h"
#include "shell/quirlo_app.h"
#include "support/app_fixture.h"

#include <memory>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

void qml_register_types_Zestrel();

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
        qml_register_types_Zestrel();

        // Preferences of the test's own: the remembered e-mail stays out of other programs.
        state::ProviderContainer::Options options = runServices(fixture_.sharedClient());
        options.overrides.push_back(state::overrideWithValue(
            preferencesProvider, std::make_shared<Preferences>(preferencesDir_.filePath("z.ini"),
                                                               QSettings::IniFormat)));
        options.overrides.push_back(state::overrideWithValue(
            clipboardProvider, std::shared_ptr<services::Clipboard>(clipboard_)));
        container_ = std::make_unique<state::ProviderContainer>(std::move(options));
        app_ = std::make_unique<QuirloApp>(*container_);
        view_ = std::make_unique<QQuickView>();
        view_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->resize(900, 760);
        view_->setSource(QuirloApp::mainQmlUrl());
        QVERIFY2(view_->status() == QQuickView::Ready, qPrintable(errors()));
        view_->show();
        view_->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view_.get()));
        QVERIFY(showing("Anmelden"));
    }

    void cleanupTestCase() {
        view_.reset();
        app_.reset();
        container_.reset();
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
        QTest::mouseDClick(view_.get(), Qt::LeftButton, {}, button);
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
        QTest::keyClick(view_.get(), Qt::Key_Return);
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
        QTest::keyClick(view_.get(), 'x');
        QCOMPARE(textOf("familyNameField"), QString("  Familie Gruen "));
        QVERIFY(QMetaObject::invokeMethod(page()->property("screen").value<QObject*>(), "submit"));
        QTest::qWait(300);
        QCOMPARE(fixture_.log().count("/rpc/create_family"), 1);
        QCOMPARE(textOf("inviteCodeText"), inviteCode_);

        click("copyCodeButton");
        QCOMPARE(clipboard_->texts, QStringList{inviteCode_});
        QTRY_COMPARE(notice(), QString("Code kopiert"));

        // Return is the focused "Weiter zu den Rezepten".
        QTest::keyClick(view_.get(), Qt::Key_Return);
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
    Router& router() { return *app_->router(); }

    // From the recipe list: the gear, then "Abmelden" on the settings.
    void signOutThroughSettings() {
        click("settingsButton");
        QVERIFY(showing("Einstellungen"));
        click("signOutButton");
        QVERIFY(showing("Anmelden"));
    }

    // The page on top of the stack, once no transition is running.
    QQuickItem* page() {
        auto* stack = view_->rootObject()->findChild<QQuickItem*>(QStringLiteral("pageStack"));
        if (!stack || stack->property("busy").toBool())
            return nullptr;
        return stack->property("currentItem").value<QQuickItem*>();
    }

    QString pageTitle() {
        QQuickItem* top = page();
        if (!top)
            return {};
        auto* title = top->findChild<QQuickItem*>(QStringLiteral("titleText"));
        return title ? title->property("text").toString() : QString();
    }

    bool showing(const QString& title) {
        if (QTest::qWaitFor([&] { return pageTitle() == title; }, 15000))
            return true;
        qWarning() << "expected page" << title << "but showing" << pageTitle() << "at"
                   << router().location();
        return false;
    }

    QQuickItem* item(const QString& name) {
        QQuickItem* top = page();
        QQuickItem* found = top ? top->findChild<QQuickItem*>(name) : nullptr;
        if (!found)
            qFatal("no item %s on the page %s", qPrintable(name), qPrintable(pageTitle()));
        return found;
    }

    QString textOf(const QString& name) { return item(name)->property("text").toString(); }

    QString notice() {
        auto* text = view_->rootObject()->findChild<QQuickItem*>(QStringLiteral("noticeText"));
        return text && text->isVisible() ? text->property("text").toString() : QString();
    }

    QPoint centre(QQuickItem* target) {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }

    void click(const QString& name) {
        QQuickItem* target = item(name);
        QVERIFY2(target->isVisible() && target->isEnabled(), qPrintable(name));
        QTest::mouseClick(view_.get(), Qt::LeftButton, {}, centre(target));
    }

    // Clicks into the field and types, as a user does.
    void type(const QString& field, const QString& text) {
        click(field);
        QTRY_VERIFY(item(field)->hasActiveFocus());
        // QTest has no keyClicks for windows in Qt 6.4; the texts here are ASCII.
        for (const char c : text.toLatin1())
            QTest::keyClick(view_.get(), c);
        QCOMPARE(textOf(field).right(text.size()), text);
    }

    void clear(const QString& field) {
        click(field);
        QTRY_VERIFY(item(field)->hasActiveFocus());
        QTest::keySequence(view_.get(), QKeySequence::SelectAll);
        QTest::keyClick(view_.get(), Qt::Key_Backspace);
        QCOMPARE(textOf(field), QString());
    }

    std::optional<QString> activeFamily() {
        const auto state = container_->read(currentFamilyIdProvider);
        if (state.isLoading() || !state.hasValue())
            return std::nullopt;
        return state.value();
    }

    QString errors() {
        QStringList out;
        for (const auto& error : view_->errors())
            out << error.toString();
        return out.join('\n');
    }

    AppFixture fixture_;
    QTemporaryDir preferencesDir_;
    std::shared_ptr<services::RecordingClipboard> clipboard_ =
        std::make_shared<services::RecordingClipboard>();
    std::unique_ptr<state::ProviderContainer> container_;
    std::unique_ptr<QuirloApp> app_;
    std::unique_ptr<QQuickView> view_;
    QString founderEmail_;
    QString inviteCode_;
    QString founderFamily_;
};

QTEST_MAIN(TestOnboardingFlow)
#include "tst_onboarding_flow.moc"
