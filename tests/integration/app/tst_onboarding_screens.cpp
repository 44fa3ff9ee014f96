/*
 * Drives the sign-in, registration and family screen objects directly and checks them against the
 * requests that reach the backend, the stored preferences and the router's location. One fixture,
 * one router and one family founded by another user are set up once and shared by the tests, while
 * a reset before each test opens the request gate, signs out and empties the log. A typical test
 * fills a screen, calls submit(), runs the event loop until the screen is no longer busy and then
 * compares log, screen and backend. Tests that need a user sign up a fresh one, so families of
 * earlier tests don't show up in their counts.
 */
#include "core/preferences.h"
#include "core/providers.h"
#include "features/auth/login_screen.h"
#include "features/auth/signup_screen.h"
#include "features/family_onboarding/create_family_screen.h"
#include "features/family_onboarding/family_choice_screen.h"
#include "features/family_onboarding/join_family_screen.h"
#include "shell/app_routes.h"
#include "support/app_fixture.h"
#include "support/gated_http_client.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <QStandardPaths>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

// Throws when the body isn't valid JSON, so a malformed request ends the test instead of passing
// unnoticed.
nlohmann::json bodyOf(const supabase::HttpRequest& request) {
    return nlohmann::json::parse(request.body.toStdString());
}

// get<std::string>() throws for a null or a number, so a field of the wrong type can't compare as
// an empty text. The bytes are read as UTF-8.
QString text(const nlohmann::json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// Until the screen's request has ended.
bool settle(const QObject& screen) {
    // qWaitFor keeps the event loop running, which the replies need to arrive. It returns at once
    // when the screen isn't busy and gives false after 15 seconds, so callers wrap it in QVERIFY.
    // Reading "busy" by name lets one helper serve all screen classes.
    return QTest::qWaitFor([&] { return !screen.property("busy").toBool(); }, 15000);
}

} // namespace

// The sign-in, registration and family screens without their views, against a real backend.
class TestOnboardingScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Must come before the app starts, so that paths asked from QStandardPaths lead to test
        // locations and not to the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(app_.start(gatedNetwork(&gate_)), qPrintable(app_.error()));
        // The same router the app uses, so redirects made by the app show up in
        // router_->location().
        router_ = app_.container().read(routerProvider);

        // Someone else's family, to join by its code.
        auto owner = app_.standaloneClient();
        // The owner gets an account through a client separate from the one the screens use, and is
        // signed out again once the family exists.
        awaitTask(owner->auth().signUp(uniqueEmail("owner"), testPassword,
                                       {{"display_name", "Gründerin"}}));
        // createFamily() yields just the id. The invite code takes a second request, which has to
        // run while the owner is still signed in.
        FamilyRepository ownerFamilies(*owner);
        foreignFamily_ = awaitTask(ownerFamilies.createFamily("Familie Fremd"));
        foreignCode_ = awaitTask(ownerFamilies.getFamily(foreignFamily_)).inviteCode();
        awaitTask(owner->auth().signOut());
    }

    // Runs before every test function and every data row. The gate opens first because a test that
    // failed halfway may have left it holding requests; the log is emptied last so that the
    // sign-out isn't counted in the next test.
    void init() {
        gate_.release();
        app_.signOutIfSignedIn();
        app_.log().clear();
    }

    // The test gives up its share of the router before the app stops, so it doesn't keep the
    // router alive beyond the app.
    void cleanupTestCase() {
        router_.reset();
        app_.stop();
    }

    // Messages appear on submit only; a form that fails sends nothing, one that passes sends
    // the e-mail without surrounding blanks and the password exactly as typed.
    void loginValidation_data() {
        // An empty sentEmail means that the form must stop the input and send nothing.
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("sentEmail");

        const QString badEmail = "Bitte gültige E-Mail eingeben";
        const QString shortPassword = "Mindestens 6 Zeichen";
        QTest::newRow("both empty") << ""
                                    << "" << badEmail << shortPassword << "";
        QTest::newRow("no at sign") << "anna.example.org"
                                    << "geheim123" << badEmail << ""
                                    << "";
        QTest::newRow("5 characters") << "anna@example.org"
                                      << "12345"
                                      << "" << shortPassword << "";
        // Pins how loose the local check is: "anna@" passes the form and is sent, and the refusal
        // comes from the backend.
        QTest::newRow("an at sign alone is enough") << "anna@"
                                                    << "geheim123"
                                                    << ""
                                                    << ""
                                                    << "anna@";
        QTest::newRow("exactly 6 characters") << "anna@example.org"
                                              << "123456"
                                              << ""
                                              << ""
                                              << "anna@example.org";
        // " 1 2 3" has three blanks and three digits, so it reaches the minimum of 6 only when
        // blanks count. Trimming the password would leave 5 characters and show an error.
        QTest::newRow("blanks count in the password, e-mail trimmed") << "  anna@example.org \t"
                                                                      << " 1 2 3"
                                                                      << ""
                                                                      << ""
                                                                      << "anna@example.org";
    }
    void loginValidation() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        QFETCH(QString, sentEmail);

        LoginScreen screen(context());
        screen.setEmail(email);
        screen.setPassword(password);
        QCOMPARE(screen.emailError(), QString()); // nothing while typing
        screen.submit();
        QCOMPARE(screen.emailError(), emailError);
        QCOMPARE(screen.passwordError(), passwordError);
        // Returns at once for rows stopped by the form. For the others it has to come before the
        // log and the error line are read.
        QVERIFY(settle(screen));

        const qsizetype sent = app_.log().count("/auth/v1/token");
        // Zero requests for a row with errors, exactly one for a row that passes.
        QCOMPARE(sent, sentEmail.isEmpty() ? 0 : 1);
        if (sent) {
            const auto body = bodyOf(app_.log().requests.last());
            QCOMPARE(text(body["email"]), sentEmail);
            QCOMPARE(text(body["password"]), password);
            // An unknown account: the fields stay for correction.
            QVERIFY(screen.errorText().startsWith("Anmeldung fehlgeschlagen: "));
            // The field still holds the typed text with its blanks: trimming applies to what is
            // sent, not to what is shown.
            QCOMPARE(screen.email(), email);
            QCOMPARE(screen.password(), password);
        }
    }

    void signupValidation_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("errors"); // name, e-mail, password

        QTest::newRow("all empty")
            << ""
            << ""
            << ""
            << QStringList{"Bitte Namen eingeben", "Bitte gültige E-Mail eingeben",
                           "Mindestens 6 Zeichen"};
        QTest::newRow("name of blanks only")
            << " \t "
            << "anna@example.org"
            << "geheim123" << QStringList{"Bitte Namen eingeben", "", ""};
        QTest::newRow("5 characters") << "Anna"
                                      << "anna@example.org"
                                      << "12345" << QStringList{"", "", "Mindestens 6 Zeichen"};
        QTest::newRow("no at sign")
            << "Anna"
            << "anna"
            << "geheim123" << QStringList{"", "Bitte gültige E-Mail eingeben", ""};
        // "NEW" is a placeholder that the test replaces with a unique name. The password " ge
        // heim" has 8 characters including its blanks and must arrive unchanged.
        QTest::newRow("valid, blanks around name and e-mail")
            << "  Anna Beispiel "
            << " NEW@example.org "
            << " ge heim" << QStringList{"", "", ""};
    }
    void signupValidation() {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QStringList, errors);

        // Three empty messages join to an empty text, which marks the row as valid; a single
        // message is enough to make it invalid.
        const bool valid = errors.join("").isEmpty();
        if (valid) // unique, keeping the blanks around it
            email.replace("NEW", uniqueEmail("neu").section('@', 0, 0));

        SignupScreen screen(context());
        screen.setName(name);
        screen.setEmail(email);
        screen.setPassword(password);
        screen.submit();
        // The extra parentheses keep the commas of the braced list from being read as separate
        // arguments of the macro.
        QCOMPARE((QStringList{screen.nameError(), screen.emailError(), screen.passwordError()}),
                 errors);
        QVERIFY(settle(screen));

        QCOMPARE(app_.log().count("/auth/v1/signup"), valid ? 1 : 0);
        if (valid) {
            // The sign-up is expected as the first logged request, so requests that the app sends
            // after it don't disturb this check.
            const auto body = bodyOf(app_.log().requests.first());
            QCOMPARE(text(body["email"]), email.trimmed());
            QCOMPARE(text(body["password"]), password);
            QCOMPARE(text(body["data"]["display_name"]), name.trimmed());
            QCOMPARE(screen.errorText(), QString());
            QCOMPARE(screen.confirmationText(),
                     QString("Konto erstellt. Falls E-Mail-Bestätigung aktiv ist, prüfe dein "
                             "Postfach und melde dich dann an."));
            // The backend used here signs the new user in right away, so the address can be read
            // from the session although the text above still speaks of a confirmation.
            QCOMPARE(app_.client().auth().currentUser()->email, email.trimmed());
        }
    }

    // The server's own words follow the fixed prefix; the fields keep their content.
    void backendRefusals() {
        // The account is created past the screens and signed out again, so the sign-in form meets
        // a known address without an open session.
        const QString email = uniqueEmail("vorhanden");
        awaitTask(AuthRepository(app_.client()).signUp(email, testPassword, "Vorhanden"));
        awaitTask(AuthRepository(app_.client()).signOut());

        LoginScreen login(context());
        login.setEmail(email);
        login.setPassword("falsches-passwort");
        login.submit();
        // submit() must set the busy state before it returns, not when the event loop next runs.
        QVERIFY(login.busy());
        QVERIFY(settle(login));
        QCOMPARE(login.errorText(), QString("Anmeldung fehlgeschlagen: AuthError: Invalid login "
                                            "credentials (Status 400, Code invalid_credentials)"));
        QCOMPARE(login.password(), QString("falsches-passwort"));

        // A new submit clears the old error line; success leaves it empty.
        login.setPassword(testPassword);
        // The error line is compared before the event loop runs again. That shows the submit
        // itself cleared it, not the later success.
        login.submit();
        QCOMPARE(login.errorText(), QString());
        QVERIFY(settle(login));
        QCOMPARE(login.errorText(), QString());
        QVERIFY(app_.client().auth().currentSession());
        // Registration starts without a session again, and with the address that is already taken.
        awaitTask(AuthRepository(app_.client()).signOut());

        SignupScreen signup(context());
        signup.setName("Doppelt");
        signup.setEmail(email);
        signup.setPassword(testPassword);
        signup.submit();
        QVERIFY(settle(signup));
        QCOMPARE(signup.errorText(),
                 QString("Registrierung fehlgeschlagen: AuthError: User already "
                         "registered (Status 422, Code user_already_exists)"));
        // A refusal fills the error line and leaves the confirmation empty, so the two never
        // appear together here.
        QCOMPARE(signup.confirmationText(), QString());
        QCOMPARE(signup.email(), email);
    }

    // Pressing twice before the answer is there sends one request.
    void repeatedSubmitSendsOnce_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("path");
        QTest::newRow("sign-in") << "login"
                                 << "/auth/v1/token";
        QTest::newRow("registration") << "signup"
                                      << "/auth/v1/signup";
        QTest::newRow("founding") << "create"
                                  << "/rpc/create_family";
        QTest::newRow("joining") << "join"
                                 << "/rpc/join_family_by_code";
    }
    void repeatedSubmitSendsOnce() {
        QFETCH(QString, form);
        QFETCH(QString, path);

        // Founding and joining need a signed-in user, while the sign-in and registration forms are
        // tried without one.
        if (form == "create" || form == "join")
            app_.signUpFresh();
        // The four classes are held as plain QObjects, so below they are driven by name through
        // the meta-object system. Renaming "submit" or "busy" would break this at run time, not at
        // compile time.
        std::unique_ptr<QObject> screen;
        if (form == "login") {
            auto login = std::make_unique<LoginScreen>(context());
            login->setEmail(uniqueEmail("niemand"));
            login->setPassword(testPassword);
            screen = std::move(login);
        } else if (form == "signup") {
            auto signup = std::make_unique<SignupScreen>(context());
            signup->setName("Zweimal");
            signup->setEmail(uniqueEmail("zweimal"));
            signup->setPassword(testPassword);
            screen = std::move(signup);
        } else if (form == "create") {
            auto create = std::make_unique<CreateFamilyScreen>(context());
            create->setFamilyName("Zweimal");
            screen = std::move(create);
        } else {
            auto join = std::make_unique<JoinFamilyScreen>(context());
            join->setCode(foreignCode_);
            screen = std::move(join);
        }
        // Drops the requests of the preparation, so that the count below starts with the first
        // press.
        app_.log().requests.clear();

        // Screen and test share a thread, so this is a direct call and the busy state can be
        // checked right after it.
        QMetaObject::invokeMethod(screen.get(), "submit");
        QVERIFY(screen->property("busy").toBool());
        // No event loop runs between the two presses, so the first answer can't have been handled
        // yet and the second press surely meets a busy screen.
        QMetaObject::invokeMethod(screen.get(), "submit");
        QVERIFY(settle(*screen));
        QCOMPARE(app_.log().count(path), 1);
    }

    // The founder sees the code, the family is theirs under the trimmed name, and it is active
    // and remembered.
    void foundingAFamily() {
        const QString user = app_.signUpFresh();
        CreateFamilyScreen screen(context());

        // A name of blanks is ignored silently: not busy, no request and no error line. The count
        // covers the whole log, so signUpFresh() must leave nothing in it.
        screen.setFamilyName("   ");
        screen.submit();
        QVERIFY(!screen.busy());
        QCOMPARE(app_.log().requests.size(), 0);
        QCOMPARE(screen.errorText(), QString());

        screen.setFamilyName("  Familie Sonnenschein ");
        screen.submit();
        QVERIFY(screen.busy());
        QVERIFY(settle(screen));
        QCOMPARE(screen.errorText(), QString());
        QVERIFY(screen.created());

        // Asks the backend instead of trusting the screen. A single membership also shows that the
        // blank name founded nothing.
        const auto memberships = awaitTask(FamilyRepository(app_.client()).getMyFamilies());
        QCOMPARE(memberships.size(), 1);
        QCOMPARE(memberships.first().familyName(), QString("Familie Sonnenschein"));
        QCOMPARE(memberships.first().role(), QString("owner"));
        const QString familyId = memberships.first().familyId();
        QCOMPARE(screen.inviteCode(),
                 awaitTask(FamilyRepository(app_.client()).getFamily(familyId)).inviteCode());
        // QCOMPARE needs the same type on both sides, hence the explicit optional. The provider
        // covers the running app, the preference what is left for a later start.
        QCOMPARE(app_.settled(currentFamilyIdProvider), std::optional<QString>(familyId));
        QCOMPARE(Preferences().string(activeFamilyPreferenceKey(user)),
                 std::optional<QString>(familyId));
    }

    // A user with a family founds a second one: the new one becomes active.
    void foundingAnotherFamilySwitchesToIt() {
        app_.signUpFresh();
        const QString first = awaitTask(FamilyRepository(app_.client()).createFamily("Erste"));
        // The family was created past the screens, so the app's list has to be reloaded before it
        // can become the active one.
        app_.container().invalidate(userFamiliesProvider);
        QCOMPARE(app_.settled(currentFamilyIdProvider), std::optional<QString>(first));
        awaitTask(FamilyRepository(app_.client()).joinFamilyByCode(foreignCode_));
        // The user now belongs to two families and has picked the first explicitly. Founding from
        // the screen therefore has to override a choice already made, not just fill an empty one.
        awaitTask(switchActiveFamily(app_.container(), first));
        QCOMPARE(app_.settled(currentFamilyIdProvider), std::optional<QString>(first));

        CreateFamilyScreen screen(context());
        screen.setFamilyName("Zweite");
        screen.submit();
        QVERIFY(settle(screen));
        const auto active = app_.settled(currentFamilyIdProvider);
        // The new id isn't known here. Being neither of the two earlier families leaves the one
        // just founded.
        QVERIFY(active && *active != first && *active != foreignFamily_);
    }

    void foundingFailureKeepsTheForm() {
        app_.signUpFresh();
        CreateFamilyScreen screen(context());
        screen.setFamilyName("Ohne Sitzung");
        // Signing out after the form is filled makes the request go out without a session, which
        // the backend refuses. The name itself is valid, so the form lets it through.
        awaitTask(AuthRepository(app_.client()).signOut());
        screen.submit();
        QVERIFY(settle(screen));
        QVERIFY2(screen.errorText().startsWith("Familie konnte nicht erstellt werden: "
                                               "PostgrestError: "),
                 qPrintable(screen.errorText()));
        QVERIFY(!screen.created());
        QCOMPARE(screen.familyName(), QString("Ohne Sitzung"));
    }

    // The user leaves the form while the backend founds or joins the family: the family still
    // becomes the active one, so the router moves on from "/family" and a second press of
    // "Familie gründen" cannot found a second family by mistake.
    void leavingTheFormWhileItRunsStillSwitches_data() {
        QTest::addColumn<QString>("form");
        QTest::newRow("founding") << "create";
        QTest::newRow("joining") << "join";
    }
    void leavingTheFormWhileItRunsStillSwitches() {
        QFETCH(QString, form);
        const QString user = app_.signUpFresh();
        // Waits for the redirect that follows the sign-up. Pushing earlier could let that redirect
        // replace the form, and the pop() below would then have nothing to return to.
        QTRY_COMPARE(router_->location(), QString("/family"));
        router_->push(form == "create" ? "/family/create" : "/family/join");

        // The gate closes after the sign-up, which needs its own answers, and the counter restarts
        // so that it counts what is held from here on.
        gate_.mode = RestGate::Mode::Hold;
        gate_.held = 0;
        std::unique_ptr<QObject> screen;
        if (form == "create") {
            auto create = std::make_unique<CreateFamilyScreen>(context());
            create->setFamilyName("Familie Eilig");
            create->submit();
            screen = std::move(create);
        } else {
            auto join = std::make_unique<JoinFamilyScreen>(context());
            join->setCode(foreignCode_);
            join->submit();
            screen = std::move(join);
        }
        // The form may be left only once its request is really under way; before that, the test
        // wouldn't cover an answer that arrives late.
        QTRY_VERIFY(gate_.held > 0);
        QVERIFY(router_->pop()); // back to the choice, which closes the form
        // The screen is destroyed before the gate opens, so the answer arrives when the object
        // that asked for it is gone.
        screen.reset();
        gate_.release();

        // There is no screen left to settle on, so the stored preference serves as the signal. The
        // user is fresh, so a value under this key must come from this run.
        QTRY_VERIFY(Preferences().string(activeFamilyPreferenceKey(user)).has_value());
        const QString stored = *Preferences().string(activeFamilyPreferenceKey(user));
        // The id of a joined family is known beforehand. That of a founded one isn't, so there the
        // stored value is just compared with the provider below.
        if (form == "join")
            QCOMPARE(stored, foreignFamily_);
        QCOMPARE(app_.settled(currentFamilyIdProvider), std::optional<QString>(stored));
        QTRY_COMPARE(router_->location(), QString("/"));
        // One membership in both rows: leaving the form neither lost the family nor led to a
        // second one.
        QCOMPARE(awaitTask(FamilyRepository(app_.client()).getMyFamilies()).size(), 1);
    }

    // The code goes out without surrounding blanks, letter case untouched.
    void joinSendsTheCodeAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<bool>("joins");
        // The rows can use foreignCode_ because Qt Test calls data functions after initTestCase(),
        // which has filled it.
        QTest::newRow("trailing blank") << foreignCode_ + " " << foreignCode_ << true;
        // The backend accepts the lower-case code as well, so the join works although the form
        // doesn't convert it.
        QTest::newRow("lower case is kept")
            << " " + foreignCode_.toLower() << foreignCode_.toLower() << true;
        QTest::newRow("unknown code") << "XXXX-0000"
                                      << "XXXX-0000" << false;
    }
    void joinSendsTheCodeAsTyped() {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(bool, joins);

        const QString user = app_.signUpFresh();
        // Opened on top of the choice, as the user gets there.
        router_->go("/family");
        router_->push("/family/join");
        QCOMPARE(router_->location(), QString("/family/join"));

        JoinFamilyScreen screen(context());
        screen.setCode(typed);
        screen.submit();
        QVERIFY(settle(screen));

        QCOMPARE(app_.log().count("/rpc/join_family_by_code"), 1);
        // A successful join can bring further requests, so the one to check is found by its path.
        // The count above guarantees that the loop compares exactly one.
        for (const auto& request : app_.log().requests)
            if (request.url.path().endsWith("/rpc/join_family_by_code"))
                QCOMPARE(text(bodyOf(request)["code"]), sent);
        if (joins) {
            QCOMPARE(screen.errorText(), QString());
            QCOMPARE(app_.settled(currentFamilyIdProvider), std::optional<QString>(foreignFamily_));
            QCOMPARE(Preferences().string(activeFamilyPreferenceKey(user)),
                     std::optional<QString>(foreignFamily_));
            // Closed, uncovering the choice, which the router replaces by the recipes.
            QTRY_COMPARE(router_->location(), QString("/"));
        } else {
            QCOMPARE(screen.errorText(),
                     QString("Beitritt fehlgeschlagen: PostgrestError: Ungültiger Einladungscode "
                             "(Code P0001, Status 400)"));
            // After a refusal the field keeps the text as typed and the form stays open, so the
            // code can be corrected.
            QCOMPARE(screen.code(), typed);
            QCOMPARE(router_->location(), QString("/family/join"));
        }
    }

    // The links replace the location; the choice pushes the forms; sign-out leads to "/login".
    void navigation() {
        router_->go("/login");
        // A temporary screen is enough, since the navigation goes to the router passed in the
        // context. A depth of 1 shows that the location was replaced and not stacked.
        LoginScreen(context()).showSignup();
        QCOMPARE(router_->location(), QString("/signup"));
        QCOMPARE(router_->depth(), 1);
        SignupScreen(context()).showLogin();
        QCOMPARE(router_->location(), QString("/login"));
        QCOMPARE(router_->depth(), 1);

        app_.signUpFresh();
        // The sign-up alone brings the router here, without a call to go(). The wait is needed
        // because the redirect may follow later.
        QTRY_COMPARE(router_->location(), QString("/family"));
        FamilyChoiceScreen choice(context());
        choice.showCreateFamily();
        QCOMPARE(router_->location(), QString("/family/create"));
        // The first form is closed before the second opens, so the depth of 2 below stands for the
        // choice plus one form.
        QVERIFY(router_->pop());
        choice.showJoinFamily();
        QCOMPARE(router_->location(), QString("/family/join"));
        QCOMPARE(router_->depth(), 2);
        QVERIFY(router_->pop());

        choice.signOut();
        // Sign-out needs an answer from the backend, so the location is polled, and the session is
        // checked after the redirect.
        QTRY_COMPARE(router_->location(), QString("/login"));
        QVERIFY(!app_.client().auth().currentSession());
    }

private:
    // Hands out a plain pointer. It is valid as long as router_ holds the router, which is from
    // initTestCase() to cleanupTestCase().
    ScreenContext context() { return app_.screenContext(router_.get()); }

    // Declared before app_, which gets a network holding a pointer to this gate. Members are
    // destroyed in reverse order, so the gate outlives the app.
    RestGate gate_;
    AppFixture app_;
    std::shared_ptr<Router> router_;
    // Id and invite code of the other user's family, set once in initTestCase() and just read
    // afterwards.
    QString foreignFamily_;
    QString foreignCode_;
};

// Starts with a QCoreApplication, so the tests need no display; the screens are used here without
// any view.
QTEST_GUILESS_MAIN(TestOnboardingScreens)
#include "tst_onboarding_screens.moc"
