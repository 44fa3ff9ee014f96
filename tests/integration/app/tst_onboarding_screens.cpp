#include "app_backend_fixture.h"
#include "core/app_scope.h"
#include "core/preferences.h"
#include "core/providers.h"
#include "core/recording_ui_service.h"
#include "core/router/router_provider.h"
#include "core/supabase_client.h"
#include "features/auth/login_screen.h"
#include "features/auth/signup_screen.h"
#include "features/family_onboarding/create_family_screen.h"
#include "features/family_onboarding/family_choice_screen.h"
#include "features/family_onboarding/join_family_screen.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <QStandardPaths>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

nlohmann::json bodyOf(const supabase::HttpRequest& request) {
    return nlohmann::json::parse(request.body.toStdString());
}

QString text(const nlohmann::json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// Until the screen's request has ended.
bool settle(const QObject& screen) {
    return QTest::qWaitFor([&] { return !screen.property("busy").toBool(); }, 15000);
}

} // namespace

// The sign-in, registration and family screens without their views, against a real backend.
class TestOnboardingScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(backend_.start(), qPrintable(backend_.error()));
        awaitTask(initSupabase({QUrl(backend_.url()), QString::fromLatin1(backend_.anonKey())},
                               loggedNetwork(log_),
                               std::make_shared<supabase::MemorySessionStorage>()));
        container_ = std::make_unique<state::ProviderContainer>();
        scope_ = std::make_unique<AppScope>(*container_, ui_);
        router_ = container_->read(routerProvider);

        // Someone else's family, to join by its code.
        auto owner = standaloneClient(backend_, std::make_shared<RequestLog>());
        awaitTask(owner->auth().signUp(uniqueEmail("owner"), testPassword,
                                       {{"display_name", "Gründerin"}}));
        FamilyRepository ownerFamilies(*owner);
        foreignFamily_ = awaitTask(ownerFamilies.createFamily("Familie Fremd"));
        foreignCode_ = awaitTask(ownerFamilies.getFamily(foreignFamily_)).inviteCode();
        awaitTask(owner->auth().signOut());
    }

    void init() {
        if (core::supabase().auth().currentSession())
            awaitTask(AuthRepository().signOut());
        container_->flush();
        log_->requests.clear();
    }

    void cleanupTestCase() {
        router_.reset();
        scope_.reset();
        container_.reset();
        resetSupabaseForTesting();
    }

    // Messages appear on submit only; a form that fails sends nothing, one that passes sends
    // the e-mail without surrounding blanks and the password exactly as typed.
    void loginValidation_data() {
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

        LoginScreen screen;
        screen.setEmail(email);
        screen.setPassword(password);
        QCOMPARE(screen.emailError(), QString()); // nothing while typing
        screen.submit();
        QCOMPARE(screen.emailError(), emailError);
        QCOMPARE(screen.passwordError(), passwordError);
        QVERIFY(settle(screen));

        const qsizetype sent = log_->count("/auth/v1/token");
        QCOMPARE(sent, sentEmail.isEmpty() ? 0 : 1);
        if (sent) {
            const auto body = bodyOf(log_->requests.last());
            QCOMPARE(text(body["email"]), sentEmail);
            QCOMPARE(text(body["password"]), password);
            // An unknown account: the fields stay for correction.
            QVERIFY(screen.errorText().startsWith("Anmeldung fehlgeschlagen: "));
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

        const bool valid = errors.join("").isEmpty();
        if (valid) // unique, keeping the blanks around it
            email.replace("NEW", uniqueEmail("neu").section('@', 0, 0));

        SignupScreen screen;
        screen.setName(name);
        screen.setEmail(email);
        screen.setPassword(password);
        screen.submit();
        QCOMPARE((QStringList{screen.nameError(), screen.emailError(), screen.passwordError()}),
                 errors);
        QVERIFY(settle(screen));

        QCOMPARE(log_->count("/auth/v1/signup"), valid ? 1 : 0);
        if (valid) {
            const auto body = bodyOf(log_->requests.first());
            QCOMPARE(text(body["email"]), email.trimmed());
            QCOMPARE(text(body["password"]), password);
            QCOMPARE(text(body["data"]["display_name"]), name.trimmed());
            QCOMPARE(screen.errorText(), QString());
            QCOMPARE(screen.confirmationText(),
                     QString("Konto erstellt. Falls E-Mail-Bestätigung aktiv ist, prüfe dein "
                             "Postfach und melde dich dann an."));
            QCOMPARE(core::supabase().auth().currentUser()->email, email.trimmed());
        }
    }

    // The server's own words follow the fixed prefix; the fields keep their content.
    void backendRefusals() {
        const QString email = uniqueEmail("vorhanden");
        awaitTask(AuthRepository().signUp(email, testPassword, "Vorhanden"));
        awaitTask(AuthRepository().signOut());

        LoginScreen login;
        login.setEmail(email);
        login.setPassword("falsches-passwort");
        login.submit();
        QVERIFY(login.busy());
        QVERIFY(settle(login));
        QCOMPARE(login.errorText(), QString("Anmeldung fehlgeschlagen: AuthError: Invalid login "
                                            "credentials (Status 400, Code invalid_credentials)"));
        QCOMPARE(login.password(), QString("falsches-passwort"));

        // A new submit clears the old error line; success leaves it empty.
        login.setPassword(testPassword);
        login.submit();
        QCOMPARE(login.errorText(), QString());
        QVERIFY(settle(login));
        QCOMPARE(login.errorText(), QString());
        QVERIFY(core::supabase().auth().currentSession());
        awaitTask(AuthRepository().signOut());

        SignupScreen signup;
        signup.setName("Doppelt");
        signup.setEmail(email);
        signup.setPassword(testPassword);
        signup.submit();
        QVERIFY(settle(signup));
        QCOMPARE(signup.errorText(),
                 QString("Registrierung fehlgeschlagen: AuthError: User already "
                         "registered (Status 422, Code user_already_exists)"));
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

        if (form == "create" || form == "join")
            signUpFresh();
        std::unique_ptr<QObject> screen;
        if (form == "login") {
            auto login = std::make_unique<LoginScreen>();
            login->setEmail(uniqueEmail("niemand"));
            login->setPassword(testPassword);
            screen = std::move(login);
        } else if (form == "signup") {
            auto signup = std::make_unique<SignupScreen>();
            signup->setName("Zweimal");
            signup->setEmail(uniqueEmail("zweimal"));
            signup->setPassword(testPassword);
            screen = std::move(signup);
        } else if (form == "create") {
            auto create = std::make_unique<CreateFamilyScreen>();
            create->setFamilyName("Zweimal");
            screen = std::move(create);
        } else {
            auto join = std::make_unique<JoinFamilyScreen>();
            join->setCode(foreignCode_);
            screen = std::move(join);
        }
        log_->requests.clear();

        QMetaObject::invokeMethod(screen.get(), "submit");
        QVERIFY(screen->property("busy").toBool());
        QMetaObject::invokeMethod(screen.get(), "submit");
        QVERIFY(settle(*screen));
        QCOMPARE(log_->count(path), 1);
    }

    // The founder sees the code, the family is theirs under the trimmed name, and it is active
    // and remembered.
    void foundingAFamily() {
        const QString user = signUpFresh();
        CreateFamilyScreen screen;

        screen.setFamilyName("   ");
        screen.submit();
        QVERIFY(!screen.busy());
        QCOMPARE(log_->requests.size(), 0);
        QCOMPARE(screen.errorText(), QString());

        screen.setFamilyName("  Familie Sonnenschein ");
        screen.submit();
        QVERIFY(screen.busy());
        QVERIFY(settle(screen));
        QCOMPARE(screen.errorText(), QString());
        QVERIFY(screen.created());

        const auto memberships = awaitTask(FamilyRepository().getMyFamilies());
        QCOMPARE(memberships.size(), 1);
        QCOMPARE(memberships.first().familyName(), QString("Familie Sonnenschein"));
        QCOMPARE(memberships.first().role(), QString("owner"));
        const QString familyId = memberships.first().familyId();
        QCOMPARE(screen.inviteCode(),
                 awaitTask(FamilyRepository().getFamily(familyId)).inviteCode());
        QCOMPARE(settled(currentFamilyIdProvider), std::optional<QString>(familyId));
        QCOMPARE(Preferences().string(activeFamilyPreferenceKey(user)),
                 std::optional<QString>(familyId));
    }

    // A user with a family founds a second one: the new one becomes active.
    void foundingAnotherFamilySwitchesToIt() {
        signUpFresh();
        const QString first = awaitTask(FamilyRepository().createFamily("Erste"));
        container_->invalidate(userFamiliesProvider);
        QCOMPARE(settled(currentFamilyIdProvider), std::optional<QString>(first));
        awaitTask(FamilyRepository().joinFamilyByCode(foreignCode_));
        awaitTask(switchActiveFamily(*container_, first));
        QCOMPARE(settled(currentFamilyIdProvider), std::optional<QString>(first));

        CreateFamilyScreen screen;
        screen.setFamilyName("Zweite");
        screen.submit();
        QVERIFY(settle(screen));
        const auto active = settled(currentFamilyIdProvider);
        QVERIFY(active && *active != first && *active != foreignFamily_);
    }

    void foundingFailureKeepsTheForm() {
        signUpFresh();
        CreateFamilyScreen screen;
        screen.setFamilyName("Ohne Sitzung");
        awaitTask(AuthRepository().signOut());
        screen.submit();
        QVERIFY(settle(screen));
        QVERIFY2(screen.errorText().startsWith("Familie konnte nicht erstellt werden: "
                                               "PostgrestError: "),
                 qPrintable(screen.errorText()));
        QVERIFY(!screen.created());
        QCOMPARE(screen.familyName(), QString("Ohne Sitzung"));
    }

    // The code goes out without surrounding blanks, letter case untouched.
    void joinSendsTheCodeAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<bool>("joins");
        QTest::newRow("trailing blank") << foreignCode_ + " " << foreignCode_ << true;
        QTest::newRow("lower case is kept")
            << " " + foreignCode_.toLower() << foreignCode_.toLower() << true;
        QTest::newRow("unknown code") << "XXXX-0000"
                                      << "XXXX-0000" << false;
    }
    void joinSendsTheCodeAsTyped() {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(bool, joins);

        const QString user = signUpFresh();
        // Opened on top of the choice, as the user gets there.
        router_->go("/family");
        router_->push("/family/join");
        QCOMPARE(router_->location(), QString("/family/join"));

        JoinFamilyScreen screen;
        screen.setCode(typed);
        screen.submit();
        QVERIFY(settle(screen));

        QCOMPARE(log_->count("/rpc/join_family_by_code"), 1);
        for (const auto& request : log_->requests)
            if (request.url.path().endsWith("/rpc/join_family_by_code"))
                QCOMPARE(text(bodyOf(request)["code"]), sent);
        if (joins) {
            QCOMPARE(screen.errorText(), QString());
            QCOMPARE(settled(currentFamilyIdProvider), std::optional<QString>(foreignFamily_));
            QCOMPARE(Preferences().string(activeFamilyPreferenceKey(user)),
                     std::optional<QString>(foreignFamily_));
            // Closed, uncovering the choice, which the router replaces by the recipes.
            QTRY_COMPARE(router_->location(), QString("/"));
        } else {
            QCOMPARE(screen.errorText(),
                     QString("Beitritt fehlgeschlagen: ungültiger Code oder Fehler "
                             "(PostgrestError: Ungültiger Einladungscode "
                             "(Code P0001, Status 400))"));
            QCOMPARE(screen.code(), typed);
            QCOMPARE(router_->location(), QString("/family/join"));
        }
    }

    // The links replace the location; the choice pushes the forms; sign-out leads to "/login".
    void navigation() {
        router_->go("/login");
        LoginScreen().showSignup();
        QCOMPARE(router_->location(), QString("/signup"));
        QCOMPARE(router_->depth(), 1);
        SignupScreen().showLogin();
        QCOMPARE(router_->location(), QString("/login"));
        QCOMPARE(router_->depth(), 1);

        signUpFresh();
        QTRY_COMPARE(router_->location(), QString("/family"));
        FamilyChoiceScreen choice;
        choice.showCreateFamily();
        QCOMPARE(router_->location(), QString("/family/create"));
        QVERIFY(router_->pop());
        choice.showJoinFamily();
        QCOMPARE(router_->location(), QString("/family/join"));
        QCOMPARE(router_->depth(), 2);
        QVERIFY(router_->pop());

        choice.signOut();
        QTRY_COMPARE(router_->location(), QString("/login"));
        QVERIFY(!core::supabase().auth().currentSession());
    }

private:
    QString signUpFresh() {
        awaitTask(AuthRepository().signUp(uniqueEmail("person"), testPassword, "Person"));
        const QString id = core::supabase().auth().currentUser()->id;
        // Until the container has seen the new user.
        if (!QTest::qWaitFor([&] { return latestUser() == id; }, 10000))
            qWarning() << "the auth event for" << id << "did not arrive";
        container_->flush();
        log_->requests.clear();
        return id;
    }

    // The user of the latest auth event the container holds.
    std::optional<QString> latestUser() {
        const auto state = container_->read(authStateProvider);
        if (!state.hasValue() || !state.value().session)
            return std::nullopt;
        return state.value().session->user.id;
    }

    template <typename P> typename P::ValueType settled(const P& provider) {
        container_->flush(); // invalidations queued so far come first
        using T = typename P::ValueType;
        return awaitTask([](state::ProviderContainer& c, const P& p) -> QCoro::Task<T> {
            co_return co_await c.future(p);
        }(*container_, provider));
    }

    BackendProcess backend_;
    std::shared_ptr<RequestLog> log_ = std::make_shared<RequestLog>();
    RecordingUiService ui_;
    std::unique_ptr<state::ProviderContainer> container_;
    std::unique_ptr<AppScope> scope_;
    std::shared_ptr<Router> router_;
    QString foreignFamily_;
    QString foreignCode_;
};

QTEST_GUILESS_MAIN(TestOnboardingScreens)
#include "tst_onboarding_screens.moc"
