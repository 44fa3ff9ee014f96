/*
 * Checks the Supabase sign-in client against scripted HTTP answers: what it sends, how it reads
 * errors, what it stores and which events it emits. Nearly all tests work on a Fixture, which
 * joins the client to a ScriptedHttpClient, a storage in memory and a clock the test sets by hand.
 * Answers must be queued before the call that uses them, since an unscripted request fails as a
 * network error. waitFor() runs a task to its end, and later events are given time through
 * QTRY_COMPARE or processEvents(). restBearer builds a whole SupabaseClient instead, to see which
 * token its data requests carry.
 */
#include "scripted_http_client.h"
#include "wait_for.h"

#include <functional>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QTest>
#include <QTimer>
#include <supabase/auth_client.h>
#include <supabase/errors.h>
#include <supabase/supabase_client.h>

using namespace zestrel::supabase;
using testing::ScriptedHttpClient;
using Json = nlohmann::ordered_json;

namespace {

const QString base = QStringLiteral("http://127.0.0.1:54321");
// Where the test clock starts, in seconds, the unit of expires_at. The client's clock counts
// milliseconds, hence the factor 1000 wherever nowMs is set.
constexpr qint64 startSeconds = 1767222000;
// The version header changes how an error body is read: with it, a text in "code" counts as the
// error code, without it it does not.
const HeaderList versioned = {{"content-type", "application/json"},
                              {"x-supabase-api-version", "2024-01-01"}};

Json userJson(const QString& id = "u1") {
    return Json{{"id", id.toStdString()},
                {"aud", "authenticated"},
                {"role", "authenticated"},
                {"email", "ann@example.com"},
                {"phone", ""},
                {"app_metadata", {{"provider", "email"}}},
                {"user_metadata", {{"display_name", "Ann"}}},
                {"identities", Json::array()}};
}

// expiresAt is a point in time and expiresIn a duration, both in seconds. They are separate so
// that a test can let them disagree, for example with an expires_at of 0 that the client has to
// work out itself.
Json sessionJson(const std::string& access, const std::string& refresh, qint64 expiresAt,
                 qint64 expiresIn = 3600) {
    return Json{{"access_token", access},  {"token_type", "bearer"},   {"expires_in", expiresIn},
                {"expires_at", expiresAt}, {"refresh_token", refresh}, {"user", userJson()}};
}

// The clock and the listener capture `this`, so a Fixture has to stay where it was created.
// `subscription` is the last member and is destroyed first, before the lists its callback writes
// to and before the client.
struct Fixture {
    std::shared_ptr<ScriptedHttpClient> http = std::make_shared<ScriptedHttpClient>();
    std::shared_ptr<MemorySessionStorage> storage = std::make_shared<MemorySessionStorage>();
    qint64 nowMs = startSeconds * 1000;
    std::unique_ptr<AuthClient> auth;
    QStringList events;
    QList<AuthState> states;
    AuthSubscription subscription;

    explicit Fixture(AuthOptions options = {}) {
        // Replaces the clock in any options passed in; a test moves time by assigning nowMs, and
        // it stands still otherwise.
        options.clock = [this] { return nowMs; };
        auth = std::make_unique<AuthClient>(QUrl(base + "/auth/v1"), "anon-key", http, storage,
                                            options);
    }

    // What arrives first depends on when this is called: a listener added after an event gets the
    // latest one delivered later from the event loop.
    void listen() {
        subscription = auth->onAuthStateChange([this](const AuthState& state) {
            events << toString(state.event);
            states << state;
        });
    }

    // Leaves the client with access-1 and refresh-1 and an empty request list, so that a test
    // counts only the requests it causes itself.
    void signIn(qint64 expiresIn = 3600) {
        http->reply(200, sessionJson("access-1", "refresh-1", nowMs / 1000 + expiresIn, expiresIn));
        testing::waitFor(auth->signInWithPassword("ann@example.com", "secret123"));
        http->requests.clear();
    }

    // Reads the storage directly and not through the client, which shows what a restart would
    // find. Leftovers that are not JSON make the parse throw.
    std::optional<Json> stored() const {
        const auto value = storage->value(auth->storageKey());
        if (!value)
            return std::nullopt;
        return Json::parse(value->toStdString());
    }
};

using Run = std::function<void(Fixture&)>;

} // namespace

// Lets QTest store the function in a data column and QFETCH take it out again.
Q_DECLARE_METATYPE(Run)

class TestAuthClient : public QObject {
    Q_OBJECT

private slots:
    void requestShapes_data();
    void requestShapes();
    void pkceSignUpSendsChallengeOfStoredVerifier();
    void errors_data();
    void errors();
    void signInStoresAndEmits();
    void newListenerFirstGetsLatestEvent();
    void signUpWithoutSessionEmitsNothing();
    void signOutIsLocalFirst_data();
    void signOutIsLocalFirst();
    void initializeUsesStoredSession_data();
    void initializeUsesStoredSession();
    void tickerRefreshesBeforeExpiry();
    void refusedRefreshSignsOut();
    void concurrentRefreshesShareOneRequest();
    void refreshOvertakenBySignInOrSignOut_data();
    void refreshOvertakenBySignInOrSignOut();
    void restBearer_data();
    void restBearer();
    void eventLoopKeepsRunning();
};

// Each row queues the answer and makes one call; the other columns describe the request that must
// come out of it. The bearer is the key for calls that obtain a session and the user's access
// token for calls on an existing one.
void TestAuthClient::requestShapes_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<Run>("run");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("bearer");
    QTest::addColumn<QByteArray>("body");

    const QByteArray session =
        QByteArray::fromStdString(sessionJson("a2", "r2", startSeconds + 3600).dump());
    QTest::newRow("password sign-in")
        << false << Run([](Fixture& f) {
               f.http->reply(200, sessionJson("a", "r", startSeconds + 3600));
               testing::waitFor(f.auth->signInWithPassword("ann@example.com", "secret123"));
           })
        << QByteArray("POST") << "/auth/v1/token?grant_type=password" << QByteArray("anon-key")
        << QByteArray(
               R"({"email":"ann@example.com","password":"secret123","gotrue_meta_security":{}})");
    // Without PKCE the two challenge fields are still sent, as null, and are not left out.
    QTest::newRow("sign-up, implicit flow")
        << false << Run([](Fixture& f) {
               f.http->reply(200, userJson());
               testing::waitFor(
                   f.auth->signUp("ann@example.com", "secret123", Json{{"display_name", "Ann"}}));
           })
        << QByteArray("POST") << "/auth/v1/signup" << QByteArray("anon-key")
        << QByteArray(R"({"email":"ann@example.com","password":"secret123",)"
                      R"("data":{"display_name":"Ann"},"gotrue_meta_security":{},)"
                      R"("code_challenge":null,"code_challenge_method":null})");
    // Although a session exists, this request carries the key: the refresh token in the body is
    // what identifies the session.
    QTest::newRow("refresh") << true << Run([](Fixture& f) {
        f.http->reply(200, sessionJson("a2", "r2", startSeconds + 3600));
        testing::waitFor(f.auth->refreshSession());
    }) << QByteArray("POST") << "/auth/v1/token?grant_type=refresh_token"
                             << QByteArray("anon-key")
                             << QByteArray(R"({"refresh_token":"refresh-1"})");
    // signOut() without an argument means the global scope. The request is a POST with an empty
    // body.
    QTest::newRow("sign-out") << true << Run([](Fixture& f) {
        f.http->replyRaw(204, {});
        testing::waitFor(f.auth->signOut());
    }) << QByteArray("POST") << "/auth/v1/logout?scope=global"
                              << QByteArray("access-1") << QByteArray();
    QTest::newRow("sign-out of this device only") << true << Run([](Fixture& f) {
        f.http->replyRaw(204, {});
        testing::waitFor(f.auth->signOut(SignOutScope::Local));
    }) << QByteArray("POST") << "/auth/v1/logout?scope=local"
                                                  << QByteArray("access-1") << QByteArray();
    QTest::newRow("get user") << true << Run([](Fixture& f) {
        f.http->reply(200, userJson());
        testing::waitFor(f.auth->getUser());
    }) << QByteArray("GET") << "/auth/v1/user"
                              << QByteArray("access-1") << QByteArray();
    // The given attributes go out unchanged as the body.
    QTest::newRow("update user") << true << Run([](Fixture& f) {
        f.http->reply(200, userJson());
        testing::waitFor(f.auth->updateUser(Json{{"data", {{"display_name", "Annie"}}}}));
    }) << QByteArray("PUT") << "/auth/v1/user"
                                 << QByteArray("access-1")
                                 << QByteArray(R"({"data":{"display_name":"Annie"}})");
    Q_UNUSED(session);
}

void TestAuthClient::requestShapes() {
    QFETCH(bool, signedIn);
    QFETCH(Run, run);
    QFETCH(QByteArray, method);
    QFETCH(QString, url);
    QFETCH(QByteArray, bearer);
    QFETCH(QByteArray, body);

    AuthOptions options;
    // With PKCE the sign-up body would hold a challenge derived from a verifier, which a fixed
    // expected text could not match.
    options.flowType = AuthFlowType::Implicit;
    Fixture f(options);
    if (signedIn)
        f.signIn();
    run(f);

    // signIn() has emptied the list, so for signed-in rows too this is the row's own request.
    QCOMPARE(f.http->requests.size(), 1);
    const HttpRequest& sent = f.http->requests.first();
    QCOMPARE(sent.method, method);
    // Compares the encoded form, so the query string and its escaping are checked along with the
    // path.
    QCOMPARE(QString::fromLatin1(sent.url.toEncoded()), base + url);
    QCOMPARE(sent.body, body);
    QCOMPARE(testing::header(sent, "apikey"), QByteArray("anon-key"));
    QCOMPARE(testing::header(sent, "Authorization"), "Bearer " + bearer);
    QCOMPARE(testing::header(sent, "X-Supabase-Api-Version"), QByteArray("2024-01-01"));
    // header() gives an empty value for a missing header, which is what a GET should have. The
    // sign-out rows show that a POST has the content type even with an empty body.
    QCOMPARE(testing::header(sent, "Content-Type"),
             method == "GET" ? QByteArray() : QByteArray("application/json;charset=UTF-8"));
}

void TestAuthClient::pkceSignUpSendsChallengeOfStoredVerifier() {
    Fixture f; // PKCE is the default flow
    f.http->reply(200, userJson());
    testing::waitFor(f.auth->signUp("ann@example.com", "secret123"));

    // The key is built from the part of the host before the first dot, here 127 from 127.0.0.1.
    // The verifier lies next to it under the same key with a suffix.
    QCOMPARE(f.auth->storageKey(), QString("sb-127-auth-token"));
    const auto verifier = f.storage->value("sb-127-auth-token-code-verifier");
    QVERIFY(verifier);
    QCOMPARE(verifier->size(), 112);
    const Json body = Json::parse(f.http->requests.first().body.toStdString());
    // Recomputes the challenge from the stored verifier: SHA-256, then base64url without padding.
    // If storage and request held different verifiers, the later code exchange could not succeed.
    const QByteArray challenge =
        QCryptographicHash::hash(*verifier, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QCOMPARE(QByteArray::fromStdString(body.at("code_challenge").get<std::string>()), challenge);
    QCOMPARE_JSON(body.at("code_challenge_method"), Json("s256"));
    // No user data was passed, and the field is sent as an empty object instead of null.
    QCOMPARE_JSON(body.at("data"), Json::object());
}

// A status of 0 stands for a failure without an HTTP answer, and an empty code for none given.
// `text` is the full what(), in which missing parts are dropped: with status and code it ends in
// "(Status 400, Code x)", without a code in "(Status 400)", and without both there are no
// brackets.
void TestAuthClient::errors_data() {
    QTest::addColumn<Run>("script");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");

    QTest::newRow("versioned error")
        << Run([](Fixture& f) {
               f.http->reply(
                   400, {{"code", "invalid_credentials"}, {"message", "Invalid login credentials"}},
                   versioned);
           })
        << "AuthError" << 400 << "invalid_credentials"
        << "Invalid login credentials"
        << "AuthError: Invalid login credentials (Status 400, Code invalid_credentials)";
    // The number in "code" only repeats the status, so the error code comes from "error_code" and
    // the message from "msg".
    QTest::newRow("legacy error with numeric code")
        << Run([](Fixture& f) {
               f.http->reply(400, {{"code", 400},
                                   {"error_code", "email_not_confirmed"},
                                   {"msg", "Email not confirmed"}});
           })
        << "AuthError" << 400 << "email_not_confirmed"
        << "Email not confirmed"
        << "AuthError: Email not confirmed (Status 400, Code email_not_confirmed)";
    QTest::newRow("text code without the version header is no code") << Run([](Fixture& f) {
        f.http->reply(400, {{"code", "x"}, {"message", "m"}});
    }) << "AuthError" << 400 << ""
                                                                     << "m"
                                                                     << "AuthError: m (Status 400)";
    // The description becomes the message; the short name in "error" is not taken over as a code.
    QTest::newRow("OAuth shape") << Run([](Fixture& f) {
        f.http->reply(
            400, {{"error", "invalid_grant"}, {"error_description", "Invalid login credentials"}});
    }) << "AuthError" << 400 << ""
                                 << "Invalid login credentials"
                                 << "AuthError: Invalid login credentials (Status 400)";
    // Gets a class of its own because it carries the list of reasons, which the test compares as
    // well.
    QTest::newRow("weak password")
        << Run([](Fixture& f) {
               f.http->reply(422,
                             {{"code", "weak_password"},
                              {"message", "Password should be at least 6 characters."},
                              {"weak_password", {{"reasons", {"length"}}}}},
                             versioned);
           })
        << "AuthWeakPasswordError" << 422 << "weak_password"
        << "Password should be at least 6 characters."
        << "AuthWeakPasswordError: Password should be at least 6 characters. (Status 422, Code "
           "weak_password)";
    // A status of 500 makes the error retryable. Its code is not passed on, even though the
    // version header is there.
    QTest::newRow("server failure is retryable")
        << Run([](Fixture& f) {
               f.http->replyRaw(
                   500,
                   R"({"code":"unexpected_failure","message":"Database error saving new user"})",
                   versioned);
           })
        << "AuthRetryableError" << 500 << ""
        << "Database error saving new user"
        << "AuthRetryableError: Database error saving new user (Status 500)";
    // The HTML body is of no use as a message, so a fixed text takes its place.
    QTest::newRow("gateway page is retryable") << Run([](Fixture& f) {
        f.http->replyRaw(503, "<html>down</html>", {{"content-type", "text/html"}});
    }) << "AuthRetryableError" << 503 << ""
                                               << "Serverfehler"
                                               << "AuthRetryableError: Serverfehler (Status 503)";
    QTest::newRow("no network")
        << Run([](Fixture& f) {
               f.http->failNetwork("Netzwerkfehler (POST x): Connection refused");
           })
        << "AuthRetryableError" << 0 << ""
        << "Netzwerkfehler (POST x): Connection refused"
        << "AuthRetryableError: Netzwerkfehler (POST x): Connection refused";
    // An exception other than NetworkError from the HTTP client counts as retryable too. The 404
    // appears only inside its text; the error's own status stays 0.
    QTest::newRow("checking client refuses the answer")
        << Run([](Fixture& f) {
               ScriptedHttpClient::Answer answer;
               // Set on the Answer directly, as none of the helper methods fills otherError.
               answer.otherError =
                   "Exception: Unerwartete Server-Antwort (Status 404, Content-Type: "
                   "text/html): <html>";
               f.http->script.push_back(answer);
           })
        << "AuthRetryableError" << 0 << ""
        << "Exception: Unerwartete Server-Antwort (Status 404, Content-Type: text/html): <html>"
        << "AuthRetryableError: Exception: Unerwartete Server-Antwort (Status 404, Content-Type: "
           "text/html): <html>";
    // A body that is plain text serves as the message, without its trailing line break.
    QTest::newRow("client error that is not JSON") << Run([](Fixture& f) {
        f.http->replyRaw(400, "bad request\n", {{"content-type", "text/plain"}});
    }) << "AuthError" << 400 << ""
                                                   << "bad request"
                                                   << "AuthError: bad request (Status 400)";
    // The answer is a 200, but refresh token and user are missing. The client reports this itself,
    // with status 500, and must not keep half a session.
    QTest::newRow("success without tokens")
        << Run([](Fixture& f) {
               f.http->reply(200, {{"access_token", "a"}});
           })
        << "AuthError" << 500 << ""
        << "Auth session or user missing"
        << "AuthError: Auth session or user missing (Status 500)";
}

void TestAuthClient::errors() {
    QFETCH(Run, script);
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(QString, text);

    Fixture f;
    f.listen();
    script(f);
    try {
        testing::waitFor(f.auth->signInWithPassword("ann@example.com", "wrong"));
        QFAIL("no failure");
    } catch (const AuthError& error) {
        const QString actualKind =
            dynamic_cast<const AuthRetryableError*>(&error)      ? "AuthRetryableError"
            : dynamic_cast<const AuthWeakPasswordError*>(&error) ? "AuthWeakPasswordError"
                                                                 : "AuthError";
        QCOMPARE(actualKind, kind);
        QCOMPARE(error.status(), status);
        QCOMPARE(error.code(), code);
        QCOMPARE(error.message(), message);
        QCOMPARE(QString::fromUtf8(error.what()), text);
        if (auto weak = dynamic_cast<const AuthWeakPasswordError*>(&error))
            QCOMPARE(weak->reasons(), QStringList{"length"});
    }
    QVERIFY(!f.auth->currentSession());
    // Events may be delivered from the event loop; it has to run once before an empty list means
    // anything.
    QCoreApplication::processEvents();
    QVERIFY(f.events.isEmpty());
}

void TestAuthClient::signInStoresAndEmits() {
    Fixture f;
    f.listen();
    // With 0 as expires_at the client has to add expires_in to its own clock, which gives
    // startSeconds + 3600.
    f.http->reply(200, sessionJson("access-1", "refresh-1", 0)); // expires_at computed
    const Session session =
        testing::waitFor(f.auth->signInWithPassword("ann@example.com", "pw1234"));

    QCOMPARE(session.expiresAt, startSeconds + 3600);
    QCOMPARE_JSON(session.user.userMetadata.at("display_name"), Json("Ann"));
    // The client was never initialized here, so no INITIAL_SESSION comes before it.
    QCOMPARE(f.events, QStringList{"SIGNED_IN"});
    QCOMPARE(f.states.first().session->accessToken, QByteArray("access-1"));
    QCOMPARE(f.auth->currentUser()->id, QString("u1"));
    const auto stored = f.stored();
    QVERIFY(stored);
    QCOMPARE_JSON(stored->at("refresh_token"), Json("refresh-1"));
    // The computed time must be what is stored, because the raw answer held 0.
    QCOMPARE_JSON(stored->at("expires_at"), Json(startSeconds + 3600));
    QCOMPARE_JSON(stored->at("user").at("id"), Json("u1"));
}

void TestAuthClient::newListenerFirstGetsLatestEvent() {
    Fixture f;
    // Emits INITIAL_SESSION first, so the check below shows that a late listener gets the latest
    // event and not the whole history.
    testing::waitFor(f.auth->initialize());
    f.signIn();

    QStringList late;
    auto subscription = f.auth->onAuthStateChange(
        [&late](const AuthState& state) { late << toString(state.event); });
    QVERIFY(late.isEmpty()); // never inside the call
    QTRY_COMPARE(late, QStringList{"SIGNED_IN"});

    QStringList gone;
    {
        // The subscription ends with this block, before the event loop has run. Neither the
        // pending first event nor the later sign-out may reach the callback.
        auto dropped = f.auth->onAuthStateChange(
            [&gone](const AuthState& state) { gone << toString(state.event); });
    }
    f.http->replyRaw(204, {});
    testing::waitFor(f.auth->signOut());
    QCoreApplication::processEvents();
    QCOMPARE(late, (QStringList{"SIGNED_IN", "SIGNED_OUT"}));
    QVERIFY(gone.isEmpty());
}

// The server answers with a bare user when the address still has to be confirmed. The caller gets
// that user, but nothing is stored and nobody is told of a sign-in.
void TestAuthClient::signUpWithoutSessionEmitsNothing() {
    Fixture f;
    f.listen();
    Json user = userJson("u9");
    user["confirmation_sent_at"] = "2026-01-01T10:00:00Z";
    f.http->reply(200, user);
    const AuthResponse response = testing::waitFor(f.auth->signUp("ann@example.com", "secret123"));
    QVERIFY(!response.session);
    QCOMPARE(response.user->id, QString("u9"));
    QCoreApplication::processEvents();
    QVERIFY(f.events.isEmpty());
    QVERIFY(!f.auth->currentSession());
    QVERIFY(!f.stored());
}

// 401, 403 and 404 mean that the server no longer knows the session, so signing out has reached
// its goal and does not throw. Other failures are passed on, but only after the local session has
// been removed.
void TestAuthClient::signOutIsLocalFirst_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("throws");
    QTest::newRow("204") << 204 << false;
    QTest::newRow("401 no longer valid") << 401 << false;
    QTest::newRow("403 session gone") << 403 << false;
    QTest::newRow("404 user gone") << 404 << false;
    QTest::newRow("500 server failure") << 500 << true;
    QTest::newRow("400 refused otherwise") << 400 << true;
}

void TestAuthClient::signOutIsLocalFirst() {
    QFETCH(int, status);
    QFETCH(bool, throws);

    Fixture f;
    f.signIn();
    f.listen();
    // Waits for the event that a new listener is given first, so that the list checked at the end
    // has a known start.
    QTRY_COMPARE(f.events, QStringList{"SIGNED_IN"});

    QStringList seenWhenServerAsked;
    f.http->replyRaw(status,
                     status == 204 ? QByteArray() : QByteArray(R"({"code":"x","message":"no"})"),
                     versioned);
    // The server is asked only after the local session is gone.
    auto check = f.auth->onAuthStateChange([&](const AuthState& state) {
        // This listener may also be given the earlier SIGNED_IN, so it looks at the event before
        // it notes the count.
        if (state.event == AuthChangeEvent::SignedOut)
            seenWhenServerAsked << QString::number(f.http->requests.size());
    });
    bool failed = false;
    try {
        testing::waitFor(f.auth->signOut());
    } catch (const AuthError&) {
        failed = true;
    }
    QCOMPARE(failed, throws);
    // The local outcome is the same in every row, whether signOut() threw or not.
    QCOMPARE(f.events, (QStringList{"SIGNED_IN", "SIGNED_OUT"}));
    // signIn() cleared the requests, so "0" means that the event came before the logout request
    // was sent.
    QCOMPARE(seenWhenServerAsked, QStringList{"0"});
    QVERIFY(!f.states.last().session);
    QVERIFY(!f.auth->currentSession());
    QVERIFY(!f.stored());
    // The session is already gone by then, so the client has to take the access token from it
    // before removing it.
    QCOMPARE(testing::header(f.http->requests.first(), "Authorization"),
             QByteArray("Bearer access-1"));
}

// Each `script` entry is a status, optionally followed by a word for the body: "403 bad_jwt" is
// status 403 with that error code, "200 session" a new token pair. "network" stands for no answer
// at all.
void TestAuthClient::initializeUsesStoredSession_data() {
    QTest::addColumn<QString>("stored"); // "valid", "near expiry", "none", "garbage"
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QByteArray>("refreshToken"); // stored at the end; empty: none

    QTest::newRow("server confirms")
        << "valid" << QStringList{"200 user"} << QStringList{"/auth/v1/user"}
        << QStringList{"INITIAL_SESSION"} << QByteArray("refresh-1");
    // Only a refusal by the server may end a session; being offline or a 502 leaves it as it was.
    QTest::newRow("server unreachable")
        << "valid" << QStringList{"network"} << QStringList{"/auth/v1/user"}
        << QStringList{"INITIAL_SESSION"} << QByteArray("refresh-1");
    QTest::newRow("server failing") << "valid" << QStringList{"502"} << QStringList{"/auth/v1/user"}
                                    << QStringList{"INITIAL_SESSION"} << QByteArray("refresh-1");
    // A refused access token is not the end yet: the client tries the refresh token, and the
    // session goes only if that is refused too.
    QTest::newRow("token refused, refresh works")
        << "valid" << QStringList{"403 bad_jwt", "200 session"}
        << QStringList{"/auth/v1/user", "/auth/v1/token"}
        << QStringList{"INITIAL_SESSION", "TOKEN_REFRESHED"} << QByteArray("refresh-2");
    QTest::newRow("token refused, refresh refused")
        << "valid" << QStringList{"403 session_not_found", "400 refresh_token_not_found"}
        << QStringList{"/auth/v1/user", "/auth/v1/token"}
        << QStringList{"INITIAL_SESSION", "SIGNED_OUT"} << QByteArray();
    // With 60 seconds left the token is renewed straight away, and the request for the user is
    // skipped.
    QTest::newRow("near expiry refreshes at once")
        << "near expiry" << QStringList{"200 session"} << QStringList{"/auth/v1/token"}
        << QStringList{"INITIAL_SESSION", "TOKEN_REFRESHED"} << QByteArray("refresh-2");
    QTest::newRow("near expiry, offline")
        << "near expiry" << QStringList{"network"} << QStringList{"/auth/v1/token"}
        << QStringList{"INITIAL_SESSION"} << QByteArray("refresh-1");
    QTest::newRow("nothing stored") << "none" << QStringList{} << QStringList{}
                                    << QStringList{"INITIAL_SESSION"} << QByteArray();
    // The broken entry must be removed and not merely ignored: stored() would throw on it at the
    // end of the test.
    QTest::newRow("unreadable leftovers") << "garbage" << QStringList{} << QStringList{}
                                          << QStringList{"INITIAL_SESSION"} << QByteArray();
}

void TestAuthClient::initializeUsesStoredSession() {
    QFETCH(QString, stored);
    QFETCH(QStringList, script);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, events);
    QFETCH(QByteArray, refreshToken);

    Fixture f;
    const QString key = f.auth->storageKey();
    if (stored == "valid")
        f.storage->setValue(key,
                            QByteArray::fromStdString(
                                sessionJson("access-1", "refresh-1", startSeconds + 3000).dump()));
    else if (stored == "near expiry")
        f.storage->setValue(key,
                            QByteArray::fromStdString(
                                sessionJson("access-1", "refresh-1", startSeconds + 60).dump()));
    else if (stored == "garbage")
        f.storage->setValue(key, "{\"access_token\":");

    for (const QString& step : script) {
        ScriptedHttpClient::Answer answer;
        answer.delay = std::chrono::milliseconds(30); // the network is slower than start-up
        answer.headers = versioned;
        // Everything after the first space, so it is empty for "network" and "502", and these
        // answers get no body.
        const QString what = step.section(' ', 1);
        if (step == "network")
            answer.networkError = "Connection refused";
        else
            answer.status = step.section(' ', 0, 0).toInt();
        if (what == "user")
            answer.body = QByteArray::fromStdString(userJson().dump());
        else if (what == "session")
            answer.body = QByteArray::fromStdString(
                sessionJson("access-2", "refresh-2", startSeconds + 3600).dump());
        else if (!what.isEmpty())
            answer.body = QByteArray::fromStdString(
                Json{{"code", what.toStdString()}, {"message", "no"}}.dump());
        f.http->script.push_back(answer);
    }

    f.listen(); // before initialize: gets INITIAL_SESSION as its first event
    testing::waitFor(f.auth->initialize());
    // Start-up has not waited for the server.
    QCOMPARE(f.events, QStringList{"INITIAL_SESSION"});
    // INITIAL_SESSION comes in every row; whether it carries a session depends on what could be
    // read from the storage.
    QCOMPARE(f.states.first().session.has_value(), stored == "valid" || stored == "near expiry");
    if (f.states.first().session)
        QCOMPARE(f.states.first().session->refreshToken, QByteArray("refresh-1"));

    // The script is empty as soon as the last request has been sent, while its answer still takes
    // 30 ms. The wait that follows lets it arrive and its events go out.
    QTRY_VERIFY(f.http->script.empty());
    QTest::qWait(50);
    QCOMPARE(f.events, events);
    QStringList sentPaths;
    // Paths without the query, so a refresh appears simply as /auth/v1/token.
    for (const auto& request : f.http->requests)
        sentPaths << request.url.path();
    QCOMPARE(sentPaths, paths);
    const auto kept = f.stored();
    QCOMPARE(kept ? QByteArray::fromStdString(kept->at("refresh_token").get<std::string>())
                  : QByteArray(),
             refreshToken);
    // Memory and storage have to agree: there is a current session exactly when one is stored.
    QCOMPARE(f.auth->currentSession().has_value(), !refreshToken.isEmpty());
}

void TestAuthClient::tickerRefreshesBeforeExpiry() {
    AuthOptions options;
    // The ticks run in real time, but expiry is judged by the fixture's clock. A short interval
    // keeps the test quick without touching the lifetimes of the tokens.
    options.tickInterval = std::chrono::milliseconds(20);
    Fixture f(options);
    testing::waitFor(f.auth->initialize());
    f.listen();
    f.signIn();
    // Long enough for several ticks, so an empty list shows that they looked and found nothing to
    // do.
    QTest::qWait(100);
    QVERIFY(f.http->requests.isEmpty()); // an hour left: nothing to do

    f.http->failNetwork(); // the first attempt finds no network: session kept, tried again
    f.http->reply(200, sessionJson("access-2", "refresh-2", startSeconds + 7200));
    // The clock stands still after this, so the time left is the same when the tick after the
    // failed attempt tries again.
    f.nowMs = (startSeconds + 3600) * 1000 - 70; // less than three ticks left
    QTRY_COMPARE(f.http->requests.size(), 2);
    // The failed attempt leaves no trace among the events: no SIGNED_OUT between the sign-in and
    // the refresh.
    QTRY_COMPARE(f.events, (QStringList{"INITIAL_SESSION", "SIGNED_IN", "TOKEN_REFRESHED"}));
    QCOMPARE(f.auth->currentSession()->refreshToken, QByteArray("refresh-2"));
    QCOMPARE_JSON(f.stored()->at("refresh_token"), Json("refresh-2"));
    QTest::qWait(100);
    // The new session ends at startSeconds + 7200 and the clock is just short of startSeconds +
    // 3600, so further ticks must send nothing.
    QCOMPARE(f.http->requests.size(), 2); // an hour again
}

// Counterpart to the offline case: when the server itself refuses the refresh token, the caller
// gets the error and the session is removed from memory and storage.
void TestAuthClient::refusedRefreshSignsOut() {
    Fixture f;
    f.signIn();
    f.listen();
    f.http->reply(400,
                  {{"code", "refresh_token_already_used"},
                   {"message", "Invalid Refresh Token: Already Used"}},
                  versioned);
    QVERIFY_THROWS_EXCEPTION(AuthError, testing::waitFor(f.auth->refreshSession()));
    QTRY_COMPARE(f.events, (QStringList{"SIGNED_IN", "SIGNED_OUT"}));
    QVERIFY(!f.auth->currentSession());
    QVERIFY(!f.stored());
}

void TestAuthClient::concurrentRefreshesShareOneRequest() {
    Fixture f;
    f.signIn();
    ScriptedHttpClient::Answer answer;
    answer.body =
        QByteArray::fromStdString(sessionJson("access-2", "refresh-2", startSeconds + 3600).dump());
    // Keeps the first refresh on its way while the second is asked for.
    answer.delay = std::chrono::milliseconds(50);
    f.http->script.push_back(answer);

    auto both = [](AuthClient* auth) -> QCoro::Task<QList<QByteArray>> {
        // QCoro tasks start when they are called, so both refreshes are running before the first
        // co_await.
        auto first = auth->refreshSession();
        auto second = auth->refreshSession();
        const Session a = co_await first;
        const Session b = co_await second;
        co_return QList<QByteArray>{a.refreshToken, b.refreshToken};
    };
    QCOMPARE(testing::waitFor(both(f.auth.get())), (QList<QByteArray>{"refresh-2", "refresh-2"}));
    // Only one answer was scripted, so a second request would also have failed as unscripted.
    QCOMPARE(f.http->requests.size(), 1);
}

// A sign-in or sign-out while a refresh is on its way: the refresh hands back the session that
// holds afterwards, never the refreshed one of the session that is gone.
void TestAuthClient::refreshOvertakenBySignInOrSignOut_data() {
    QTest::addColumn<bool>("signInAgain");
    QTest::newRow("signed out meanwhile") << false;
    QTest::newRow("signed in anew meanwhile") << true;
}

void TestAuthClient::refreshOvertakenBySignInOrSignOut() {
    QFETCH(bool, signInAgain);
    Fixture f;
    f.signIn();
    f.listen();
    ScriptedHttpClient::Answer late;
    late.body =
        QByteArray::fromStdString(sessionJson("access-2", "refresh-2", startSeconds + 3600).dump());
    // The refresh is started first and takes this slow answer. The sign-in or sign-out takes the
    // next one, which has no delay, and so overtakes it.
    late.delay = std::chrono::milliseconds(50);
    f.http->script.push_back(late);

    // The client is passed as a parameter, which is kept in the coroutine's frame. A capture would
    // be lost with the temporary lambda at the end of this statement.
    auto refreshing = [](AuthClient* auth) -> QCoro::Task<std::optional<Session>> {
        try {
            co_return co_await auth->refreshSession();
        } catch (const AuthSessionMissingError&) {
            // Being signed out meanwhile shows as this exception, since there is no session left
            // to hand back.
            co_return std::nullopt;
        }
    }(f.auth.get());
    if (signInAgain) {
        f.http->reply(200, sessionJson("access-3", "refresh-3", startSeconds + 3600));
        testing::waitFor(f.auth->signInWithPassword("ann@example.com", "secret123"));
    } else {
        f.http->replyRaw(204, {});
        testing::waitFor(f.auth->signOut(SignOutScope::Local));
    }
    // A task can only be moved, and waiting for it here makes sure the late answer has been dealt
    // with before the checks.
    const std::optional<Session> refreshed = testing::waitFor(std::move(refreshing));

    // The tokens of the late answer belong to a session that no longer holds, so they are neither
    // announced nor stored.
    QVERIFY(!f.events.contains("TOKEN_REFRESHED"));
    if (signInAgain) {
        QVERIFY(refreshed);
        QCOMPARE(refreshed->refreshToken, QByteArray("refresh-3"));
        QCOMPARE(f.auth->currentSession()->refreshToken, QByteArray("refresh-3"));
        QCOMPARE_JSON(f.stored()->at("refresh_token"), "refresh-3");
    } else {
        QVERIFY(!refreshed);
        QVERIFY(!f.auth->currentSession());
        QVERIFY(!f.stored());
    }
}

void TestAuthClient::restBearer_data() {
    QTest::addColumn<qint64>("secondsLeft");  // 0: signed out
    QTest::addColumn<QStringList>("refresh"); // answer to a refresh, if one is expected
    QTest::addColumn<QByteArray>("bearer");

    QTest::newRow("signed out: the key") << qint64(0) << QStringList{} << QByteArray("anon-key");
    QTest::newRow("fresh token") << qint64(3600) << QStringList{} << QByteArray("access-1");
    QTest::newRow("within the margin: refreshed first")
        << qint64(60) << QStringList{"ok"} << QByteArray("access-2");
    // An expired token is still sent when the refresh cannot reach the server, because the session
    // itself has not been refused.
    QTest::newRow("expired, refresh offline: old token")
        << qint64(-10) << QStringList{"network"} << QByteArray("access-1");
    // The refusal ends the session, so the request goes out as for someone signed out.
    QTest::newRow("expired, refresh refused: the key")
        << qint64(-10) << QStringList{"refused"} << QByteArray("anon-key");
}

void TestAuthClient::restBearer() {
    QFETCH(qint64, secondsLeft);
    QFETCH(QStringList, refresh);
    QFETCH(QByteArray, bearer);

    auto http = std::make_shared<ScriptedHttpClient>();
    auto storage = std::make_shared<MemorySessionStorage>();
    qint64 nowMs = startSeconds * 1000;
    SupabaseClientOptions options;
    options.httpClient = http;
    options.sessionStorage = storage;
    options.auth.clock = [&nowMs] { return nowMs; };
    // Turns off the refresh in the background, so a refresh seen here was caused by the data
    // request itself.
    options.auth.autoRefreshToken = false;
    // The base ends in a slash on purpose: the derived addresses must not have a doubled one, and
    // the realtime address changes from http to ws.
    SupabaseClient client(QUrl(base + "/"), "anon-key", options);
    QCOMPARE(client.restUrl().toString(), base + "/rest/v1");
    QCOMPARE(client.realtimeUrl().toString(), "ws://127.0.0.1:54321/realtime/v1");
    testing::waitFor(client.initialize());
    if (secondsLeft != 0) {
        // expires_in stays at 3600 in every row, so the rows with 60 and -10 seconds show that the
        // client goes by expires_at.
        http->reply(200, sessionJson("access-1", "refresh-1", startSeconds + secondsLeft));
        testing::waitFor(client.auth().signInWithPassword("ann@example.com", "secret123"));
    }
    // Queued ahead of the answer to the query, because the client must settle the token before it
    // sends the query.
    for (const QString& answer : refresh) {
        if (answer == "ok")
            http->reply(200, sessionJson("access-2", "refresh-2", startSeconds + 3600));
        else if (answer == "network")
            http->failNetwork();
        else
            http->reply(400, {{"code", "refresh_token_not_found"}, {"message", "no"}}, versioned);
    }
    http->requests.clear();
    http->replyRaw(200, "[]");

    testing::waitFor(client.from("recipes").select().execute());
    // One query, plus one refresh in the rows that expect it.
    QCOMPARE(http->requests.size(), refresh.size() + 1);
    if (!refresh.isEmpty())
        QCOMPARE(http->requests.first().url.query(), QString("grant_type=refresh_token"));
    QCOMPARE(testing::header(http->requests.last(), "Authorization"), "Bearer " + bearer);
    // The key is always sent as apikey, whatever the bearer is.
    QCOMPARE(testing::header(http->requests.last(), "apikey"), QByteArray("anon-key"));
}

// A sign-in that blocked the thread would keep the timer from firing. The answer takes 150 ms and
// the timer fires every 10 ms, so about 15 ticks are possible; asking for 5 leaves room for a slow
// machine.
void TestAuthClient::eventLoopKeepsRunning() {
    Fixture f;
    ScriptedHttpClient::Answer answer;
    answer.body = QByteArray::fromStdString(sessionJson("a", "r", startSeconds + 3600).dump());
    answer.delay = std::chrono::milliseconds(150);
    f.http->script.push_back(answer);

    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start(10);
    testing::waitFor(f.auth->signInWithPassword("ann@example.com", "secret123"));
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

// Supplies main() without a GUI; the event loop it sets up drives the timers and delayed answers.
// The moc output follows because the test class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestAuthClient)
#include "test_auth_client.moc"
