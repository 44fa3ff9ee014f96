/*
 * Drives the auth service in process, with hand-built requests against a real PostgreSQL, and
 * checks both the replies and the rows they leave behind. A test typically signs a user up through
 * Client, takes the tokens out of the Reply and presents them in further calls. All tests share
 * one cluster and one main connection, made once before the first test, and the users are emptied
 * before each test or data row, so no test may count on another's rows. Tests that need other
 * settings build their own service over the same connection.
 */
#include "auth/auth_service.h"
#include "auth/refresh_token_codec.h"
#include "auth_test_database.h"
#include "core/jwt.h"
#include "db/pg_connection.h"

#include <atomic>
#include <latch>
#include <nlohmann/json.hpp>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>
#include <thread>

using namespace zestrel::backend;
using zestrel::testing::AuthTestDatabase;
using Json = nlohmann::json;

namespace {

// JSON compared as its text (keys sorted), which QCOMPARE can print.
QString js(const Json& value) {
    return QString::fromStdString(value.dump());
}

const QByteArray secret = "a-test-secret-that-is-long-enough-for-hs256";
const QString issuer = QStringLiteral("http://127.0.0.1:54321/auth/v1");

// The defaults are a one-hour access token, a ten-second reuse interval and sign-up without
// confirmation. Passing a reuse interval of 0 lets a test reach the behaviour after the interval
// without waiting for it.
AuthSettings makeSettings(int lifetime = 3600, int reuseInterval = 10, bool confirmEmail = false) {
    AuthSettings settings;
    settings.jwtSecret = secret;
    settings.issuer = issuer;
    settings.accessTokenLifetimeSeconds = lifetime;
    settings.refreshTokenReuseIntervalSeconds = reuseInterval;
    settings.confirmEmail = confirmEmail;
    return settings;
}

// The field order matters, because Client::send fills this by position. The body stays as raw
// bytes, so tests can also search it for text that must not be echoed; each helper below parses it
// afresh.
struct Reply {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // An empty body, as a successful sign-out sends, becomes JSON null instead of a parse error. A
    // body that is not empty but is malformed still throws.
    Json json() const {
        return body.isEmpty() ? Json() : Json::parse(body.constBegin(), body.constEnd());
    }
    // Returns the first match, and an empty value when there is none, so a missing header and an
    // empty one look the same to the caller.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    // The error code of the 2024-01-01 shape.
    QString code() const {
        // In the older error shape "code" is the HTTP status as a number. The string check turns
        // that into an empty result instead of a type error, and contains() is simply false when
        // the body was empty.
        const Json j = json();
        return j.contains("code") && j["code"].is_string()
                   ? QString::fromStdString(j["code"].get<std::string>())
                   : QString();
    }
    // Only for replies that carry a session: on an error reply the lookup yields null, and
    // converting null to a string throws. The same holds for the two accessors below.
    QByteArray accessToken() const { return QByteArray::fromStdString(json()["access_token"]); }
    QByteArray refreshToken() const { return QByteArray::fromStdString(json()["refresh_token"]); }
    std::string userId() const { return json()["user"]["id"]; }
};

// Speaks to the service the way the official client does.
class Client {
public:
    Client(const AuthService& service, PgConnection& db)
        : service_(service)
        , db_(db) {}

    // Without `authorization` the request carries the API key as its bearer, as the client's
    // sign-up and token calls do; an empty one leaves the header out.
    Reply send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
               const std::optional<QByteArray>& authorization = {},
               const QByteArray& apiVersion = "2024-01-01") const {
        ApiRequest request;
        request.method = method;
        // "/token?grant_type=password" becomes the path "/token" and one query pair. Without a
        // question mark the index is -1, for which left() returns the whole string, and the same
        // holds for a pair without an equals sign, which gets an empty value. Nothing is
        // percent-decoded, so callers pass plain text.
        const qsizetype mark = pathAndQuery.indexOf(u'?');
        request.path = pathAndQuery.left(mark);
        if (mark >= 0) {
            for (const QString& pair : pathAndQuery.mid(mark + 1).split(u'&')) {
                const qsizetype eq = pair.indexOf(u'=');
                request.query.append({pair.left(eq), eq < 0 ? QString() : pair.mid(eq + 1)});
            }
        }
        request.headers.insert("apikey", "anon-key");
        const QByteArray bearer = authorization.value_or("Bearer anon-key");
        if (!bearer.isEmpty())
            request.headers.insert("authorization", bearer);
        // An empty version leaves the header out, which is how the error-shape test asks for the
        // older form.
        if (!apiVersion.isEmpty())
            request.headers.insert("x-supabase-api-version", apiVersion);
        request.headers.insert("content-type", "application/json;charset=UTF-8");
        request.body = body;
        const ApiResponse response = service_.handle(request, db_);
        return {response.status, response.body, response.headers};
    }

    Reply signUp(const QString& email, const QString& password,
                 const Json& data = Json::object()) const {
        // The two null challenge fields have to count as absent. A challenge given without its
        // method is refused, so treating null as a value would break each sign-up made through
        // this helper.
        const Json body = {{"email", email.toStdString()},
                           {"password", password.toStdString()},
                           {"data", data},
                           {"gotrue_meta_security", Json::object()},
                           {"code_challenge", nullptr},
                           {"code_challenge_method", nullptr}};
        return send("POST", QStringLiteral("/signup"), QByteArray::fromStdString(body.dump()));
    }
    Reply signIn(const QString& email, const QString& password) const {
        const Json body = {{"email", email.toStdString()},
                           {"password", password.toStdString()},
                           {"gotrue_meta_security", Json::object()}};
        return send("POST", QStringLiteral("/token?grant_type=password"),
                    QByteArray::fromStdString(body.dump()));
    }
    // Goes out with the API key as its bearer and no access token. The refresh token in the body
    // alone identifies the session, so a refresh works after the access token has expired.
    Reply refresh(const QByteArray& token) const {
        const Json body = {{"refresh_token", token.toStdString()}};
        return send("POST", QStringLiteral("/token?grant_type=refresh_token"),
                    QByteArray::fromStdString(body.dump()));
    }
    Reply user(const QByteArray& accessToken) const {
        return send("GET", QStringLiteral("/user"), {}, "Bearer " + accessToken);
    }
    Reply updateUser(const QByteArray& accessToken, const QByteArray& body) const {
        return send("PUT", QStringLiteral("/user"), body, "Bearer " + accessToken);
    }
    // The query is appended as it stands, so it must be empty or start with the question mark, as
    // in "?scope=local".
    Reply logout(const QByteArray& accessToken, const QString& query) const {
        return send("POST", QStringLiteral("/logout") + query, {}, "Bearer " + accessToken);
    }

private:
    // Only references are held, so the service and the connection must outlive the client. That
    // makes a client cheap enough to create for a single call.
    const AuthService& service_;
    PgConnection& db_;
};

// Reads the middle part of header.payload.signature without checking the signature, so it shows
// what a token says, not whether it is valid. With no dots in the input the payload is empty and
// the parse throws.
Json claimsOf(const QByteArray& token) {
    const QByteArray payload = QByteArray::fromBase64(
        token.split('.').value(1), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return Json::parse(payload.constBegin(), payload.constEnd());
}

// The trailing dot leaves an empty third part, which is the form of an unsecured JWT. Without it
// the token would have two parts and could be refused for its shape before its algorithm is looked
// at.
QByteArray unsignedToken(const QByteArray& headerJson, const QByteArray& claimsJson) {
    const auto options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    return headerJson.toBase64(options) + '.' + claimsJson.toBase64(options) + '.';
}

// The inner list with a single string becomes the JSON array ["email"]. A list turns into an
// object only when each of its elements is a pair that starts with a string, as the outer list's
// elements are.
const Json emailAppMetadata = {{"provider", "email"}, {"providers", {"email"}}};

} // namespace

class AuthServiceTest : public QObject {
    Q_OBJECT

public:
    // The service can be built before any database exists, because it gets its connection with
    // each request rather than at construction.
    AuthServiceTest()
        : service_(makeSettings()) {}

private:
    // Usable only once initTestCase has opened the connection. The client is returned by value but
    // points at the shared service and connection.
    Client client() { return Client(service_, *db_); }
    // Reads the first column of the first row as a number, so the query has to be a select
    // count(*) or something else that yields a single integer.
    int count(const QByteArray& sql, const std::vector<PgParam>& params = {}) {
        return db_->exec(sql, params).value(0, 0).toInt();
    }

    // The connection is declared after the database and therefore destroyed before it, the same
    // order cleanupTestCase uses.
    std::unique_ptr<AuthTestDatabase> database_;
    std::unique_ptr<PgConnection> db_;
    AuthService service_;

private slots:
    // The exception is caught here so that its text becomes the failure message. When this
    // function fails, Qt Test skips the test functions, so they may use the connection without
    // checking it.
    void initTestCase() {
        try {
            database_ = std::make_unique<AuthTestDatabase>();
            db_ = std::make_unique<PgConnection>(database_->conninfo());
            // Silences notices, such as the ones PostgreSQL prints for each table that the
            // cascading truncate before each test reaches.
            db_->exec("set client_min_messages = warning");
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }
    // Runs before each test function and again before each data row. The cascade also empties the
    // tables that refer to auth.users through foreign keys, directly or through one another, which
    // is what lets tests compare whole-table counts with exact numbers.
    void init() { db_->exec("truncate auth.users cascade"); }
    void cleanupTestCase() {
        // The connection has to close before the server it talks to goes away.
        db_.reset();
        database_.reset();
    }

    void signUp_data();
    void signUp();
    void signUpRejected_data();
    void signUpRejected();
    void errorShapes_data();
    void errorShapes();
    void signUpRunsUserTriggersInsideItsTransaction();

    void signIn_data();
    void signIn();
    void signInSpendsHashingTimeOnUnknownAddresses();

    void refreshSequence_data();
    void refreshSequence();
    void reuseAfterIntervalEndsOnlyThatSession();
    void refreshRejected_data();
    void refreshRejected();
    void concurrentRefreshesOfOneTokenAgree();

    void userReadAndUpdate();
    void bearerRejected_data();
    void bearerRejected();
    void expiredAccessTokenIsRefused();
    void logout_data();
    void logout();
    void confirmEmailMode();
    void routing_data();
    void routing();
};

// --- sign-up ---------------------------------------------------------------------------

void AuthServiceTest::signUp_data() {
    // The body is given as raw bytes and not built by the signUp helper, so that rows can leave
    // fields out or send them in a particular form. The stored address is what both the reply and
    // the table must show.
    QTest::addColumn<bool>("confirmMode");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("storedEmail");

    // Two leading spaces, one trailing space and the capitals all have to vanish from the address.
    // The age is a JSON number and has to come back as one, because the metadata is compared as
    // serialised text, where 42 and "42" differ.
    QTest::newRow("auto-confirm, metadata, address normalised")
        << false
        << QByteArray(R"({"email":"  Ann@Example.COM ","password":"secret123",)"
                      R"("data":{"display_name":"Ann","age":42},"gotrue_meta_security":{},)"
                      R"("code_challenge":null,"code_challenge_method":null})")
        << "ann@example.com";
    // With no data sent, the expected metadata starts as an empty object and ends up holding
    // nothing but email_verified.
    QTest::newRow("auto-confirm, no data field")
        << false << QByteArray(R"({"email":"ben@example.com","password":"secret123"})")
        << "ben@example.com";
    // With automatic confirmation a PKCE challenge changes nothing in the answer: the row goes
    // through the same session checks as the others.
    QTest::newRow("auto-confirm, PKCE fields")
        << false
        << QByteArray(R"({"email":"pia@example.com","password":"secret123","data":{},)"
                      R"("code_challenge":"JhLBDz4Y-IN9CPPld0JuEi4W6EyoUssTTWTaqAoN9NM",)"
                      R"("code_challenge_method":"s256"})")
        << "pia@example.com";
    QTest::newRow("confirm mode")
        << true
        << QByteArray(
               R"({"email":"Bob@example.com","password":"secret123","data":{"display_name":"Bob"}})")
        << "bob@example.com";
}

void AuthServiceTest::signUp() {
    QFETCH(bool, confirmMode);
    QFETCH(QByteArray, body);
    QFETCH(QString, storedEmail);

    const AuthService service(makeSettings(3600, 10, confirmMode));
    // Taken before the request, so the later check that expires_at is at least this plus 3600
    // holds even if the second ticks over during the call.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const Reply reply = Client(service, *db_).send("POST", QStringLiteral("/signup"), body);
    QCOMPARE(reply.status, 200);
    const Json answer = reply.json();
    const Json sent = Json::parse(body.constBegin(), body.constEnd());
    const Json data = sent.value("data", Json::object());

    // In confirm mode the answer is the user itself. Otherwise the answer is a session with the
    // user nested inside it.
    const Json user = confirmMode ? answer : answer["user"];
    QCOMPARE(js(user["email"]), js(storedEmail.toStdString()));
    QCOMPARE(js(user["app_metadata"]), js(emailAppMetadata));
    QCOMPARE(js(user["aud"]), js("authenticated"));
    QCOMPARE(user["identities"].size(), 1u);
    QCOMPARE(count("select count(*) from auth.users where id = $1 and email = $2",
                   {QByteArray::fromStdString(user["id"]), storedEmail.toUtf8()}),
             1);
    // The profile row is looked for only when the migrations created that table and this data row
    // sent a display name. Otherwise there is nothing to compare, and the check is skipped.
    if (database_->hasProfiles() && data.contains("display_name"))
        QCOMPARE(db_->exec("select display_name from public.profiles where id = $1",
                           {QByteArray::fromStdString(user["id"])})
                     .value(0, 0),
                 QByteArray::fromStdString(data["display_name"]));

    // An unconfirmed sign-up must not log anyone in: no tokens in the answer and no session row.
    // The metadata is exactly what was sent, without email_verified, and the confirmation counts
    // as sent.
    if (confirmMode) {
        QVERIFY(!answer.contains("access_token"));
        QCOMPARE(js(user["user_metadata"]), js(data));
        QVERIFY(!user.contains("email_confirmed_at"));
        QVERIFY(user.contains("confirmation_sent_at"));
        QCOMPARE(count("select count(*) from auth.sessions"), 0);
        return;
    }
    // Automatic confirmation adds email_verified to what the client sent, so
    // {"display_name":"Ann","age":42} is expected back with that third key. The same object must
    // also appear in the access token's claims.
    Json expectedMetadata = data;
    expectedMetadata["email_verified"] = true;
    QCOMPARE(js(user["user_metadata"]), js(expectedMetadata));
    QVERIFY(user.contains("email_confirmed_at"));
    QVERIFY(user.contains("last_sign_in_at"));
    QCOMPARE(js(answer["token_type"]), js("bearer"));
    QCOMPARE(js(answer["expires_in"]), js(3600));
    QVERIFY(answer["expires_at"].get<qint64>() >= before + 3600);
    QVERIFY(!reply.refreshToken().isEmpty());

    const Json claims = claimsOf(reply.accessToken());
    QCOMPARE(js(claims["sub"]), js(user["id"]));
    QCOMPARE(js(claims["role"]), js("authenticated"));
    QCOMPARE(js(claims["aud"]), js("authenticated"));
    QCOMPARE(js(claims["iss"]), js(issuer.toStdString()));
    QCOMPARE(js(claims["email"]), js(storedEmail.toStdString()));
    // The lifetime is checked as a difference inside the token, which does not depend on when the
    // test runs. The next line ties that expiry to the one announced in the answer, so client and
    // server agree on when to refresh.
    QCOMPARE(claims["exp"].get<qint64>() - claims["iat"].get<qint64>(), 3600);
    QCOMPARE(js(claims["exp"]), js(answer["expires_at"]));
    QCOMPARE(js(claims["user_metadata"]), js(expectedMetadata));
    QCOMPARE(js(claims["app_metadata"]), js(emailAppMetadata));
    QCOMPARE(js(claims["aal"]), js("aal1"));
    QCOMPARE(js(claims["amr"][0]["method"]), js("password"));
    QCOMPARE(js(claims["is_anonymous"]), js(false));
    // The session_id claim has to name a stored session of this very user, since later requests
    // are checked against that row and not only against the signature.
    QCOMPARE(count("select count(*) from auth.sessions where id = $1 and user_id = $2",
                   {QByteArray::fromStdString(claims["session_id"]),
                    QByteArray::fromStdString(user["id"])}),
             1);
}

// Wrong types and broken JSON are expected as bad_json, while a well-formed body with a missing or
// unacceptable field gives validation_failed, or weak_password for a short one. Most rows use the
// password hunter22, which the test searches for in the answer.
void AuthServiceTest::signUpRejected_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    // One hundred nested arrays, correctly closed. Inside the body and its data object this makes
    // 102 levels of valid JSON, so the refusal has to come from the depth and not from the syntax.
    const QByteArray deep = QByteArray(100, '[') + QByteArray(100, ']');
    QTest::newRow("address taken, other case")
        << QByteArray(R"({"email":"Taken@Example.com","password":"hunter22"})") << 422
        << "user_already_exists";
    QTest::newRow("five characters")
        << QByteArray(R"({"email":"a@example.com","password":"12345"})") << 422 << "weak_password";
    // Ten bytes of UTF-8, but five characters.
    QTest::newRow("five umlauts") << QByteArray(R"({"email":"a@example.com","password":"äöüÄÖ"})")
                                  << 422 << "weak_password";
    // The upper limit counts bytes, the unit bcrypt works in, while the lower limit counts
    // characters. The sign-in rows cover the other side of this boundary with a password of
    // exactly 72 bytes.
    QTest::newRow("beyond bcrypt's 72 bytes")
        << QByteArray(R"({"email":"a@example.com","password":")" + QByteArray(73, 'x') + "\"}")
        << 400 << "validation_failed";
    QTest::newRow("no password") << QByteArray(R"({"email":"a@example.com"})") << 400
                                 << "validation_failed";
    QTest::newRow("no email") << QByteArray(R"({"password":"hunter22"})") << 400
                              << "validation_failed";
    QTest::newRow("address without @")
        << QByteArray(R"({"email":"not-an-address","password":"hunter22"})") << 400
        << "validation_failed";
    QTest::newRow("address with space")
        << QByteArray(R"({"email":"a b@example.com","password":"hunter22"})") << 400
        << "validation_failed";
    QTest::newRow("email a number")
        << QByteArray(R"({"email":42,"password":"hunter22"})") << 400 << "bad_json";
    QTest::newRow("password an object")
        << QByteArray(R"({"email":"a@example.com","password":{"x":"hunter22"}})") << 400
        << "bad_json";
    QTest::newRow("data an array")
        << QByteArray(R"({"email":"a@example.com","password":"hunter22","data":["x"]})") << 400
        << "bad_json";
    QTest::newRow("truncated JSON")
        << QByteArray(R"({"email":"a@example.com","password":"hunter22)") << 400 << "bad_json";
    QTest::newRow("array body") << QByteArray("[]") << 400 << "bad_json";
    QTest::newRow("NUL in address")
        << QByteArray(R"({"email":"a\u0000@example.com","password":"hunter22"})") << 400
        << "bad_json";
    QTest::newRow("NUL in data")
        << QByteArray(R"({"email":"a@example.com","password":"hunter22","data":{"k":"\u0000"}})")
        << 400 << "bad_json";
    QTest::newRow("deeply nested data")
        << QByteArray(R"({"email":"a@example.com","password":"hunter22","data":{"k":)" + deep +
                      "}}")
        << 400 << "bad_json";
    // A challenge and its method belong together, and a challenge with its method missing is
    // refused instead of being ignored. The row after this one covers a method the service does
    // not know.
    QTest::newRow("challenge without method")
        << QByteArray(R"({"email":"a@example.com","password":"hunter22",)"
                      R"("code_challenge":"JhLBDz4Y-IN9CPPld0JuEi4W6EyoUssTTWTaqAoN9NM"})")
        << 400 << "validation_failed";
    QTest::newRow("unknown challenge method")
        << QByteArray(R"({"email":"a@example.com","password":"hunter22",)"
                      R"("code_challenge":"JhLBDz4Y-IN9CPPld0JuEi4W6EyoUssTTWTaqAoN9NM",)"
                      R"("code_challenge_method":"md5"})")
        << 400 << "validation_failed";
}

void AuthServiceTest::signUpRejected() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);

    // Occupies the address for the duplicate row. It runs for the other rows too, which is why the
    // table must hold exactly one user at the end.
    QCOMPARE(
        client().signUp(QStringLiteral("taken@example.com"), QStringLiteral("secret123")).status,
        200);
    const Reply reply = client().send("POST", QStringLiteral("/signup"), body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.code(), code);
    QVERIFY(!reply.json()["message"].get<std::string>().empty());
    // The same code is repeated in a response header, so a client can tell errors apart without
    // parsing the body.
    QCOMPARE(reply.header("x-sb-error-code"), code.toUtf8());
    // No error may quote the password back. The truncated body is the telling row, since a
    // parser's message could easily include the text it stopped at.
    QVERIFY2(!reply.body.contains("hunter22"), reply.body.constData());
    if (code == QStringLiteral("weak_password"))
        QCOMPARE(js(reply.json()["weak_password"]["reasons"]), js(Json::array({"length"})));
    // One user is the one registered above, so the refused request has left no row behind.
    QCOMPARE(count("select count(*) from auth.users"), 1);
}

void AuthServiceTest::errorShapes_data() {
    QTest::addColumn<QByteArray>("apiVersion");
    QTest::addColumn<bool>("versioned");

    // The dated shape applies from 2024-01-01 onwards. The day before, a missing header and a
    // value that is not a date all fall back to the older shape.
    QTest::newRow("2024-01-01") << QByteArray("2024-01-01") << true;
    QTest::newRow("a later date") << QByteArray("2025-06-30") << true;
    QTest::newRow("no header") << QByteArray() << false;
    QTest::newRow("an older date") << QByteArray("2023-12-31") << false;
    QTest::newRow("not a date") << QByteArray("latest") << false;
}

void AuthServiceTest::errorShapes() {
    QFETCH(QByteArray, apiVersion);
    QFETCH(bool, versioned);

    const Json wrong = {{"email", "nobody@example.com"}, {"password", "whatever"}};
    const Reply reply = client().send("POST", QStringLiteral("/token?grant_type=password"),
                                      QByteArray::fromStdString(wrong.dump()), {}, apiVersion);
    QCOMPARE(reply.status, 400);
    // In the dated shape "code" is the error's name. In the older one it is the HTTP status as a
    // number, and the name moves to error_code.
    const Json expected =
        versioned ? Json{{"code", "invalid_credentials"}, {"message", "Invalid login credentials"}}
                  : Json{{"code", 400},
                         {"error_code", "invalid_credentials"},
                         {"msg", "Invalid login credentials"}};
    QCOMPARE(js(reply.json()), js(expected));
    // The answer names the version of the shape it uses, not the one requested: a client that
    // sends 2025-06-30 gets 2024-01-01 back. In the older shape the header is absent, which reads
    // as empty here.
    QCOMPARE(reply.header("x-supabase-api-version"),
             versioned ? QByteArray("2024-01-01") : QByteArray());

    // A missing refresh token keeps the OAuth form in every version.
    const Reply oauth = client().send("POST", QStringLiteral("/token?grant_type=refresh_token"),
                                      "{}", {}, apiVersion);
    QCOMPARE(oauth.status, 400);
    QCOMPARE(js(oauth.json()), js(Json({{"error", "invalid_request"},
                                        {"error_description", "refresh_token required"}})));
}

// Signs up two users with an extra trigger in place: one passes and one makes the trigger raise.
// PostgreSQL fires triggers for the same event in order of their names, so the zz prefix puts this
// one after those whose names sort earlier.
void AuthServiceTest::signUpRunsUserTriggersInsideItsTransaction() {
    // Records what an AFTER INSERT trigger sees and fails for one address, like a broken
    // handle_new_user would.
    db_->execScript(R"sql(
        create table public.signup_log (email text, display_name text, confirmed boolean);
        create function public.log_signup() returns trigger language plpgsql as $$
        begin
          if new.email like 'boom%' then
            raise exception 'profile rule broken';
          end if;
          insert into public.signup_log
          values (new.email, new.raw_user_meta_data ->> 'display_name',
                  new.email_confirmed_at is not null);
          return new;
        end $$;
        create trigger zz_log_signup after insert on auth.users
          for each row execute function public.log_signup();
    )sql");
    // A failed check returns from the test function at once, so the cleanup sits in a destructor,
    // which runs on that path too. Otherwise the trigger would stay and interfere with sign-ups in
    // later tests. The trigger is dropped before the function it depends on.
    struct DropTrigger {
        PgConnection& db;
        ~DropTrigger() {
            db.execScript("drop trigger zz_log_signup on auth.users; "
                          "drop function public.log_signup(); drop table public.signup_log;");
        }
    } dropTrigger{*db_};

    const Reply ok = client().signUp(QStringLiteral("ok@example.com"), QStringLiteral("secret123"),
                                     {{"display_name", "Olga"}});
    QCOMPARE(ok.status, 200);
    const PgResult log = db_->exec("select email, display_name, confirmed from public.signup_log");
    QCOMPARE(log.rows(), 1);
    QCOMPARE(log.value(0, 0), QByteArray("ok@example.com"));
    QCOMPARE(log.value(0, 1), QByteArray("Olga"));
    QCOMPARE(log.value(0, 2), QByteArray("f")); // inserted unconfirmed, confirmed after

    // Must be registered before the call that logs the warning. It also works as a check, because
    // Qt Test fails the test when an expected message never arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("profile rule broken")));
    const Reply boom = client().signUp(QStringLiteral("boom@example.com"),
                                       QStringLiteral("secret123"), {{"display_name", "B"}});
    QCOMPARE(boom.status, 500);
    QCOMPARE(js(boom.json()), js(Json({{"code", "unexpected_failure"},
                                       {"message", "Database error saving new user"}})));
    // The exception in the trigger aborts the whole sign-up, so the user row that was being
    // inserted is gone as well. The single session counted next belongs to the first, successful
    // sign-up.
    QCOMPARE(count("select count(*) from auth.users where email = 'boom@example.com'"), 0);
    QCOMPARE(count("select count(*) from auth.sessions"), 1);
}

// --- password sign-in ------------------------------------------------------------------

void AuthServiceTest::signIn_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    const QString longPassword(72, u'x');
    QTest::newRow("right") << "ann@example.com"
                           << "correct horse" << 200 << "";
    QTest::newRow("address in other case, spaced") << " ANN@example.com"
                                                   << "correct horse" << 200 << "";
    // A wrong password, an unknown address and an empty password all expect the same code. An
    // empty address is different: it is refused as invalid input before any account comes into
    // question.
    QTest::newRow("wrong password") << "ann@example.com"
                                    << "correct hors" << 400 << "invalid_credentials";
    QTest::newRow("unknown address") << "nobody@example.com"
                                     << "correct horse" << 400 << "invalid_credentials";
    QTest::newRow("empty password") << "ann@example.com"
                                    << "" << 400 << "invalid_credentials";
    QTest::newRow("no address") << ""
                                << "correct horse" << 400 << "validation_failed";
    // That the address is still unconfirmed is told only to someone who gives the right password.
    // With a wrong guess, the next row expects the ordinary invalid_credentials.
    QTest::newRow("unconfirmed, right password") << "carl@example.com"
                                                 << "carl's secret" << 400 << "email_not_confirmed";
    QTest::newRow("unconfirmed, wrong password") << "carl@example.com"
                                                 << "guess" << 400 << "invalid_credentials";
    QTest::newRow("all 72 bytes") << "dana@example.com" << longPassword << 200 << "";
    // bcrypt reads 72 bytes; the 73rd must not be ignored.
    QTest::newRow("73 bytes, first 72 right")
        << "dana@example.com" << longPassword + u'y' << 400 << "invalid_credentials";
}

void AuthServiceTest::signIn() {
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, code);

    QCOMPARE(
        client().signUp(QStringLiteral("ann@example.com"), QStringLiteral("correct horse")).status,
        200);
    QCOMPARE(client().signUp(QStringLiteral("dana@example.com"), QString(72, u'x')).status, 200);
    // Carl is registered through a service that asks for confirmation, but the sign-in below goes
    // through the shared one, which does not. His refusal must therefore come from the stored
    // state of the account and not from the mode of the service he meets.
    const AuthService confirming(makeSettings(3600, 10, true));
    QCOMPARE(Client(confirming, *db_)
                 .signUp(QStringLiteral("carl@example.com"), QStringLiteral("carl's secret"))
                 .status,
             200);
    // This is 2 here: one session each from the sign-ups of Ann and Dana, none from Carl's. A
    // refused sign-in must leave it at 2, and an accepted one must make it 3.
    const int sessionsBefore = count("select count(*) from auth.sessions");

    const Reply reply = client().signIn(email, password);
    QCOMPARE(reply.status, status);
    if (status != 200) {
        QCOMPARE(reply.code(), code);
        QCOMPARE(count("select count(*) from auth.sessions"), sessionsBefore);
        return;
    }
    QCOMPARE(js(reply.json()["user"]["email"]), js(email.trimmed().toLower().toStdString()));
    QCOMPARE(js(claimsOf(reply.accessToken())["sub"]), js(reply.json()["user"]["id"]));
    QCOMPARE(count("select count(*) from auth.sessions"), sessionsBefore + 1);
    // The new session's tokens work.
    QCOMPARE(client().user(reply.accessToken()).status, 200);
    QCOMPARE(client().refresh(reply.refreshToken()).status, 200);
}

void AuthServiceTest::signInSpendsHashingTimeOnUnknownAddresses() {
    QCOMPARE(
        client().signUp(QStringLiteral("ann@example.com"), QStringLiteral("correct horse")).status,
        200);
    // The fastest of three attempts is used because other load on the machine can only add time.
    // An unexpected error code gives -1, which the check for positive times turns into a failure,
    // so a request that was refused for another reason is never compared.
    const auto fastest = [&](const QString& email) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer timer;
            timer.start();
            const Reply reply = client().signIn(email, QStringLiteral("wrong password"));
            best = std::min(best, timer.nsecsElapsed());
            if (reply.code() != QStringLiteral("invalid_credentials"))
                return qint64(-1);
        }
        return best;
    };
    const qint64 known = fastest(QStringLiteral("ann@example.com"));
    const qint64 unknown = fastest(QStringLiteral("nobody@example.com"));
    QVERIFY(known > 0 && unknown > 0);
    // Without the dummy hash an unknown address answers in a fraction of a millisecond.
    QVERIFY2(
        unknown * 3 > known,
        qPrintable(
            QStringLiteral("known %1 µs, unknown %2 µs").arg(known / 1000).arg(unknown / 1000)));
    // Timing aside, the two answers have to be identical byte for byte, or the body would tell
    // whether an address has an account.
    QCOMPARE(client().signIn(QStringLiteral("ann@example.com"), QStringLiteral("nope")).body,
             client().signIn(QStringLiteral("nobody@example.com"), QStringLiteral("nope")).body);
}

// --- refresh ---------------------------------------------------------------------------

void AuthServiceTest::refreshSequence_data() {
    // Steps: "a>b" presents token a and expects a new token b; "a=b" presents a and expects
    // the existing token b back; "a!code" expects that error. Token 1 comes from sign-in.
    QTest::addColumn<int>("reuseInterval");
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("rotation") << 10 << QStringList{"1>2", "2>3", "3>4"};
    // With an interval of 0, only the rule about the active token's parent can save a repeated
    // token. Token 1 keeps returning 2 as long as 2 is active. Once 2 has been exchanged for 3,
    // token 2 is the parent and returns 3.
    QTest::newRow("parent of the active token, outside the interval")
        << 0 << QStringList{"1>2", "1=2", "1=2", "2>3", "2=3"};
    // After three rotations token 4 is active, and 1 and 2 are both older than its parent. Within
    // ten seconds they still lead to 4, and using them creates no new token, so 4 can go on to 5.
    QTest::newRow("older token within the interval")
        << 10 << QStringList{"1>2", "2>3", "3>4", "1=4", "2=4", "4>5"};
    // With token 3 active, token 1 is neither active nor its parent, so presenting it is an error.
    // It also ends the session: token 3 and its parent 2, which would both have worked a moment
    // earlier, are now refused with the same code.
    QTest::newRow("older token after the interval")
        << 0
        << QStringList{"1>2", "2>3", "1!refresh_token_already_used", "3!refresh_token_already_used",
                       "2!refresh_token_already_used"};
}

void AuthServiceTest::refreshSequence() {
    QFETCH(int, reuseInterval);
    QFETCH(QStringList, steps);

    const AuthService service(makeSettings(3600, reuseInterval));
    const Client c(service, *db_);
    const Reply signedUp = c.signUp(QStringLiteral("ann@example.com"), QStringLiteral("secret123"));
    QCOMPARE(signedUp.status, 200);
    const Json sessionId = claimsOf(signedUp.accessToken())["session_id"];
    // Maps the labels used in the steps to real tokens. Steps that expect a new token add an
    // entry, so a later step can present it or expect it back.
    QMap<QString, QByteArray> tokens{{QStringLiteral("1"), signedUp.refreshToken()}};

    for (const QString& step : steps) {
        // Splits at the first operator: "1>2" presents token 1 and expects 2, while
        // "1!refresh_token_already_used" presents token 1 and expects that error code.
        const qsizetype op = step.indexOf(QRegularExpression(QStringLiteral("[>=!]")));
        const QString presented = step.left(op);
        const QString expected = step.mid(op + 1);
        const Reply reply = c.refresh(tokens.value(presented));
        switch (step[op].toLatin1()) {
        case '>':
            QVERIFY2(reply.status == 200, qPrintable(step + u' ' + QString::fromUtf8(reply.body)));
            // A rotated token must differ from every token seen so far in this sequence, not just
            // from the one presented.
            QVERIFY2(!tokens.values().contains(reply.refreshToken()), qPrintable(step));
            tokens.insert(expected, reply.refreshToken());
            break;
        case '=':
            QVERIFY2(reply.status == 200, qPrintable(step + u' ' + QString::fromUtf8(reply.body)));
            QVERIFY2(reply.refreshToken() == tokens.value(expected), qPrintable(step));
            break;
        default:
            QVERIFY2(reply.status == 400, qPrintable(step));
            QCOMPARE(reply.code(), expected);
            // Goes on to the next step of the loop, because an error reply has no access token or
            // user for the checks after the switch.
            continue;
        }
        // However often the tokens rotate, the access token has to stay bound to the session that
        // the sign-up created.
        QCOMPARE(js(claimsOf(reply.accessToken())["session_id"]), js(sessionId));
        QCOMPARE(js(reply.json()["user"]["email"]), js("ann@example.com"));
    }
}

// The interval is 0, so a token that is too old is refused at once. The second sign-in gives the
// same user another session that must survive.
void AuthServiceTest::reuseAfterIntervalEndsOnlyThatSession() {
    const AuthService service(makeSettings(3600, 0));
    const Client c(service, *db_);
    const Reply first = c.signUp(QStringLiteral("ann@example.com"), QStringLiteral("secret123"));
    const Reply second = c.signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret123"));
    const Reply t2 = c.refresh(first.refreshToken());
    // This second rotation is what makes the first token too old. After a single one it would
    // still be the parent of the active token and would be answered with that token instead of an
    // error.
    QCOMPARE(c.refresh(t2.refreshToken()).status, 200);

    QCOMPARE(c.refresh(first.refreshToken()).code(), "refresh_token_already_used");
    // Whoever holds that session's tokens now is out, access token included…
    QCOMPARE(c.user(t2.accessToken()).code(), "session_not_found");
    QCOMPARE(c.user(t2.accessToken()).status, 403);
    // …while the user's other session goes on.
    QCOMPARE(c.user(second.accessToken()).status, 200);
    QCOMPARE(c.refresh(second.refreshToken()).status, 200);
}

void AuthServiceTest::refreshRejected_data() {
    // An empty kind means the body column is sent as it is. The other kinds leave the body empty,
    // and the test builds it from a token it has prepared.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("code");

    QTest::newRow("garbage") << "" << QByteArray(R"({"refresh_token":"k3x9q2m7v4cd"})")
                             << "refresh_token_not_found";
    QTest::newRow("another server's token")
        << "foreign" << QByteArray() << "refresh_token_not_found";
    QTest::newRow("one character changed")
        << "tampered" << QByteArray() << "refresh_token_not_found";
    QTest::newRow("session signed out")
        << "signed-out" << QByteArray() << "refresh_token_not_found";
    QTest::newRow("a number") << "" << QByteArray(R"({"refresh_token":12})") << "bad_json";
    QTest::newRow("malformed") << "" << QByteArray(R"({"refresh_token":)") << "bad_json";
}

void AuthServiceTest::refreshRejected() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, body);
    QFETCH(QString, code);

    const Reply session =
        client().signUp(QStringLiteral("ann@example.com"), QStringLiteral("secret123"));
    QByteArray token = session.refreshToken();
    if (kind == QStringLiteral("foreign")) {
        // A token minted with a different secret has the right form but was never issued here, so
        // it is refused just like an unknown string.
        token = RefreshTokenCodec("some other secret").mint().token;
    } else if (kind == QStringLiteral("tampered")) {
        // Replaces one character with A, or with B when it already was an A, so the token is
        // certain to change.
        token[5] = token[5] == 'A' ? 'B' : 'A';
    } else if (kind == QStringLiteral("signed-out")) {
        QCOMPARE(client().logout(session.accessToken(), QStringLiteral("?scope=local")).status,
                 204);
    }
    if (body.isEmpty())
        body = QByteArray::fromStdString(Json({{"refresh_token", token.toStdString()}}).dump());

    const Reply reply =
        client().send("POST", QStringLiteral("/token?grant_type=refresh_token"), body);
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.code(), code);
    QVERIFY(!reply.body.contains(token));
    // A failed attempt leaves a live session's token usable.
    if (kind != QStringLiteral("signed-out"))
        QCOMPARE(client().refresh(session.refreshToken()).status, 200);
}

void AuthServiceTest::concurrentRefreshesOfOneTokenAgree() {
    // Two app windows (or a retry racing the original) refresh with the same token at once:
    // both must get a session, and the same one.
    const Reply signedUp =
        client().signUp(QStringLiteral("ann@example.com"), QStringLiteral("secret123"));
    QByteArray token = signedUp.refreshToken();
    // Each thread gets a connection of its own, while the service object is shared, so handling
    // two requests at once must not disturb it. The main thread leaves the shared connection alone
    // until both threads have been joined.
    PgConnection otherDb(database_->conninfo());
    for (int round = 0; round < 5; ++round) {
        Reply replies[2];
        // Both threads wait until the other has arrived, so the requests start as close together
        // as possible. Repeating this for five rounds gives more chances for a different
        // interleaving.
        std::latch start(2);
        auto run = [&](int i, PgConnection& db) {
            start.arrive_and_wait();
            // Each thread writes only its own slot, and the slots are read after the joins, so no
            // lock is needed. The checks also stay on the main thread.
            replies[i] = Client(service_, db).refresh(token);
        };
        std::thread a(run, 0, std::ref(*db_));
        std::thread b(run, 1, std::ref(otherDb));
        a.join();
        b.join();
        QCOMPARE(replies[0].status, 200);
        QCOMPARE(replies[1].status, 200);
        QCOMPARE(replies[0].refreshToken(), replies[1].refreshToken());
        QVERIFY(replies[0].refreshToken() != token);
        token = replies[0].refreshToken();
        // However the two requests interleave, exactly one token may remain unrevoked. A second
        // one would mean that the session had split into two branches. The next round starts from
        // this token.
        QCOMPARE(count("select count(*) from auth.refresh_tokens where not revoked"), 1);
    }
}

// --- user, bearer tokens, sign-out -----------------------------------------------------

void AuthServiceTest::userReadAndUpdate() {
    const Reply session =
        client().signUp(QStringLiteral("ann@example.com"), QStringLiteral("secret123"),
                        {{"display_name", "Ann"}, {"age", 42}});
    const QByteArray access = session.accessToken();

    const Reply got = client().user(access);
    QCOMPARE(got.status, 200);
    QCOMPARE(js(got.json()), js(session.json()["user"]));

    // The data is merged into the stored metadata: display_name is replaced, city is added, age is
    // removed because its value is null, and email_verified stays although it was not mentioned.
    const Reply updated = client().updateUser(
        access, R"({"data":{"display_name":"Annie","age":null,"city":"Köln"}})");
    QCOMPARE(updated.status, 200);
    const Json expected = {{"display_name", "Annie"}, {"city", "Köln"}, {"email_verified", true}};
    QCOMPARE(js(updated.json()["user_metadata"]), js(expected));
    QCOMPARE(js(client().user(access).json()["user_metadata"]), js(expected));
    // The next access token carries the new metadata.
    QCOMPARE(js(claimsOf(client().refresh(session.refreshToken()).accessToken())["user_metadata"]),
             js(expected));

    // The change takes effect for sign-in at once: the old password is refused and the new one
    // accepted. The access token from before the change keeps working, as the calls below still
    // use it.
    QCOMPARE(client().updateUser(access, R"({"password":"brand new secret"})").status, 200);
    QCOMPARE(client().signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret123")).code(),
             "invalid_credentials");
    QCOMPARE(client()
                 .signIn(QStringLiteral("ann@example.com"), QStringLiteral("brand new secret"))
                 .status,
             200);

    // These three updates are all refused, for a short password, for data that is not an object
    // and for a change of address. The final read shows that none of them touched the metadata.
    QCOMPARE(client().updateUser(access, R"({"password":"short"})").code(), "weak_password");
    QCOMPARE(client().updateUser(access, R"({"data":"Annie"})").code(), "bad_json");
    QCOMPARE(client().updateUser(access, R"({"email":"other@example.com"})").status, 422);
    QCOMPARE(js(client().user(access).json()["user_metadata"]), js(expected));
}

void AuthServiceTest::bearerRejected_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    // No usable bearer header gives 401. A bearer that was read but not accepted gives 403, except
    // for a sub claim that is not a UUID, which is a malformed request and gives 400.
    QTest::newRow("no header") << "none" << 401 << "no_authorization";
    QTest::newRow("basic scheme") << "basic" << 401 << "no_authorization";
    QTest::newRow("garbage") << "garbage" << 403 << "bad_jwt";
    QTest::newRow("signed with another secret") << "foreign" << 403 << "bad_jwt";
    QTest::newRow("alg none") << "none-alg" << 403 << "bad_jwt";
    QTest::newRow("expired") << "expired" << 403 << "bad_jwt";
    QTest::newRow("anon key") << "anon" << 403 << "bad_jwt";
    QTest::newRow("sub not a UUID") << "bad-sub" << 400 << "bad_jwt";
    QTest::newRow("user deleted") << "unknown-user" << 403 << "user_not_found";
    QTest::newRow("no session claim") << "no-session" << 403 << "session_not_found";
    QTest::newRow("session of someone else") << "foreign-session" << 403 << "session_not_found";
}

void AuthServiceTest::bearerRejected() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QString, code);

    const Reply ann =
        client().signUp(QStringLiteral("ann@example.com"), QStringLiteral("secret123"));
    const Reply bob =
        client().signUp(QStringLiteral("bob@example.com"), QStringLiteral("secret123"));
    // Most of the forged tokens start from Ann's real claims and differ in one respect, so a
    // refusal can be put down to that one difference.
    const Json valid = claimsOf(ann.accessToken());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Goes through JSON text because the claims are held in one JSON library's type and the signer
    // takes another's. With the default key the signature is one the service accepts.
    const auto sign = [](Json claims, const QByteArray& key = secret) {
        return Jwt(key).sign(
            QJsonDocument::fromJson(QByteArray::fromStdString(claims.dump())).object());
    };
    // Copies the valid claims and sets a single one, leaving the original untouched for the other
    // cases.
    auto with = [&](const char* key, const Json& value) {
        Json claims = valid;
        claims[key] = value;
        return claims;
    };

    // Stays empty for the "none" kind, and the client then leaves the header out. That is
    // different from passing no argument at all, which would send the API key as the bearer.
    QByteArray authorization;
    if (kind == QStringLiteral("basic"))
        authorization = "Basic " + ann.accessToken();
    else if (kind == QStringLiteral("garbage"))
        authorization = "Bearer not.a.jwt";
    else if (kind == QStringLiteral("foreign"))
        authorization = "Bearer " + sign(valid, "another secret entirely, also long");
    else if (kind == QStringLiteral("none-alg"))
        authorization = "Bearer " + unsignedToken(R"({"alg":"none","typ":"JWT"})",
                                                  QByteArray::fromStdString(valid.dump()));
    else if (kind == QStringLiteral("expired"))
        authorization = "Bearer " + sign(with("exp", now - 5));
    else if (kind == QStringLiteral("anon"))
        authorization =
            "Bearer " + sign({{"iss", "zestrel"}, {"role", "anon"}, {"exp", now + 600}});
    else if (kind == QStringLiteral("bad-sub"))
        authorization = "Bearer " + sign(with("sub", "ann"));
    else if (kind == QStringLiteral("unknown-user"))
        authorization =
            "Bearer " +
            sign(with("sub", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()));
    else if (kind == QStringLiteral("no-session")) {
        // This claim has to be removed rather than set to another value: a missing session and a
        // session that belongs to Bob are separate cases, though both end in session_not_found.
        Json claims = valid;
        claims.erase("session_id");
        authorization = "Bearer " + sign(claims);
    } else if (kind == QStringLiteral("foreign-session"))
        authorization =
            "Bearer " + sign(with("session_id", claimsOf(bob.accessToken())["session_id"]));

    const Reply reply = client().send("GET", QStringLiteral("/user"), {}, authorization);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.code(), code);
    // A sign-out without a scope means all of the user's sessions, so if the bearer were accepted
    // here the count below would drop. The two sessions are those of Ann and Bob.
    const Reply logout = client().send("POST", QStringLiteral("/logout"), {}, authorization);
    QCOMPARE(logout.status, status);
    // Nothing was signed out by the refused call.
    QCOMPARE(count("select count(*) from auth.sessions"), 2);
}

void AuthServiceTest::expiredAccessTokenIsRefused() {
    // The service's clock is moved past the expiry instead of waiting for it.
    auto now = std::make_shared<std::atomic<qint64>>(QDateTime::currentSecsSinceEpoch());
    AuthSettings settings = makeSettings(1);
    // The lambda holds its own share of the counter, so every copy of the settings reads the same
    // time and the store below reaches the service.
    settings.clock = [now] { return now->load(); };
    const AuthService shortLived(settings);
    const Client c(shortLived, *db_);
    const Reply session = c.signUp(QStringLiteral("ann@example.com"), QStringLiteral("secret123"));
    QCOMPARE(js(session.json()["expires_in"]), js(1));
    const qint64 exp = claimsOf(session.accessToken())["exp"];
    // The clock is set to the expiry itself and not past it. The token must already be refused in
    // that second, so it is valid only while the time is less than exp.
    now->store(exp);

    const Reply refused = c.user(session.accessToken());
    QCOMPARE(refused.status, 403);
    QCOMPARE(refused.code(), "bad_jwt");
    // What the client does next: refresh, which the expired access token does not hinder.
    const Reply refreshed = c.refresh(session.refreshToken());
    QCOMPARE(refreshed.status, 200);
    QCOMPARE(js(refreshed.json()["expires_in"]), js(1));
}

void AuthServiceTest::logout_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("thisSessionLives");
    QTest::addColumn<bool>("otherSessionLives");

    // "This" session is the one whose access token makes the call, and "other" is a second session
    // of the same user. An unknown scope is refused and must leave both alive.
    QTest::newRow("global") << "?scope=global" << 204 << false << false;
    QTest::newRow("no scope means global") << "" << 204 << false << false;
    QTest::newRow("local") << "?scope=local" << 204 << false << true;
    QTest::newRow("others") << "?scope=others" << 204 << true << false;
    QTest::newRow("unknown scope") << "?scope=everything" << 400 << true << true;
}

void AuthServiceTest::logout() {
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(bool, thisSessionLives);
    QFETCH(bool, otherSessionLives);

    const Reply here =
        client().signUp(QStringLiteral("ann@example.com"), QStringLiteral("secret123"));
    const Reply there =
        client().signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret123"));
    // A different user with a session of his own, which no scope may touch.
    const Reply bystander =
        client().signUp(QStringLiteral("bob@example.com"), QStringLiteral("secret123"));

    const Reply reply = client().logout(here.accessToken(), query);
    QCOMPARE(reply.status, status);
    if (status == 204)
        QVERIFY(reply.body.isEmpty());
    else
        QCOMPARE(reply.code(), "validation_failed");

    // Tests a session through both of its tokens. When it has ended, the access token is refused
    // although it has not expired and its signature is good, because its session is gone. The
    // refresh token then counts as unknown, not as already used.
    const auto check = [&](const Reply& session, bool lives) {
        const Reply user = client().user(session.accessToken());
        QCOMPARE(user.status, lives ? 200 : 403);
        if (!lives)
            QCOMPARE(user.code(), "session_not_found");
        const Reply refreshed = client().refresh(session.refreshToken());
        QCOMPARE(refreshed.status, lives ? 200 : 400);
        if (!lives)
            QCOMPARE(refreshed.code(), "refresh_token_not_found");
    };
    check(here, thisSessionLives);
    check(there, otherSessionLives);
    check(bystander, true);
}

void AuthServiceTest::confirmEmailMode() {
    const AuthService service(makeSettings(3600, 10, true));
    const Client c(service, *db_);
    const QString email = QStringLiteral("ann@example.com");

    const Reply signedUp = c.signUp(email, QStringLiteral("secret123"), {{"display_name", "Ann"}});
    QCOMPARE(signedUp.status, 200);
    // In confirm mode the user is the whole answer, so the id is at the top level.
    const std::string id = signedUp.json()["id"];
    QCOMPARE(c.signIn(email, QStringLiteral("secret123")).code(), "email_not_confirmed");

    // Again before confirming: the same user, the mail sent again.
    const Reply again = c.signUp(email, QStringLiteral("secret123"));
    QCOMPARE(again.status, 200);
    QCOMPARE(js(again.json()["id"]), js(id));

    // The address is matched without regard to case, and the return value tells whether there was
    // a user to confirm.
    QVERIFY(service.confirmEmail(*db_, QStringLiteral("Ann@Example.com")));
    QVERIFY(!service.confirmEmail(*db_, QStringLiteral("nobody@example.com")));
    const Reply signedIn = c.signIn(email, QStringLiteral("secret123"));
    QCOMPARE(signedIn.status, 200);
    // The second sign-up sent no metadata, yet the name from the first is still there. The
    // email_verified entry appears only now that the address has been confirmed.
    QCOMPARE(js(signedIn.json()["user"]["user_metadata"]),
             js(Json({{"display_name", "Ann"}, {"email_verified", true}})));
    QVERIFY(signedIn.json()["user"].contains("email_confirmed_at"));

    // Once confirmed, a sign-up for the address answers like a new one and changes nothing.
    const Reply decoy = c.signUp(email, QStringLiteral("another secret"));
    QCOMPARE(decoy.status, 200);
    // The answer carries an id that is not the real user's and an empty list of identities. The
    // checks after it show that no user was added and that the original password still works, so
    // the one sent here was not stored.
    QVERIFY(decoy.json()["id"] != id);
    QVERIFY(!decoy.json().contains("access_token"));
    QCOMPARE(js(decoy.json()["identities"]), js(Json::array()));
    QCOMPARE(count("select count(*) from auth.users"), 1);
    QCOMPARE(c.signIn(email, QStringLiteral("secret123")).status, 200);
}

void AuthServiceTest::routing_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    // An unknown path gives 404, and a known path with the wrong method gives 405. Paths must
    // match exactly: the trailing slash already makes /signup/ unknown.
    QTest::newRow("unknown path") << QByteArray("GET") << "/nothing" << 404 << "not_found";
    QTest::newRow("trailing slash") << QByteArray("POST") << "/signup/" << 404 << "not_found";
    QTest::newRow("GET /signup") << QByteArray("GET") << "/signup" << 405 << "method_not_allowed";
    QTest::newRow("DELETE /user") << QByteArray("DELETE") << "/user" << 405 << "method_not_allowed";
    // A missing grant type and one the service does not offer get the same answer.
    QTest::newRow("no grant type")
        << QByteArray("POST") << "/token" << 400 << "unsupported_grant_type";
    QTest::newRow("pkce grant") << QByteArray("POST") << "/token?grant_type=pkce" << 400
                                << "unsupported_grant_type";
}

void AuthServiceTest::routing() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, code);

    const Reply reply = client().send(method, path, "{}");
    QCOMPARE(reply.status, status);
    const Json body = reply.json();
    // The grant-type errors use the OAuth form with the name under "error", while the others have
    // it under "code". Looking at whichever is present lets one column of expected codes serve
    // both forms.
    QCOMPARE(js(body.contains("error") ? body["error"] : body["code"]), js(code.toStdString()));
}

// The test class is declared in this source file, so the code moc generates for it has to be
// included after the class. Without it the meta-object that Qt Test uses to find the slots would
// be missing.
QTEST_GUILESS_MAIN(AuthServiceTest)
#include "test_auth_service.moc"
