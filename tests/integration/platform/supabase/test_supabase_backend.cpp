/*
 * Drives the Supabase client against a running backend: accounts and sign-out, the shapes and
 * errors of REST answers, a restart without a server and the renewal of tokens. Each Client joins
 * a SupabaseClient to a RecordingHttpClient, a session storage and lists of the auth events it
 * raised, so a test can compare what the caller sees with what went over the network. The tests
 * share one backend and stay apart through random email addresses and new families.
 */
#include "support/test_backend.h"
#include "wait_for.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTest>
#include <QUuid>
#include <supabase/errors.h>
#include <supabase/network_http_client.h>
#include <supabase/supabase_client.h>

using namespace zestrel::supabase;
namespace sbt = zestrel::supabase::testing;
using zestrel::testing::TestBackend;
using Json = nlohmann::ordered_json;

// JSON values compare by their text: QCOMPARE's overloads do not get along with json's
// implicit conversions.
#define QCOMPARE_JSON(actual, expected)                                                            \
    QCOMPARE(QByteArray::fromStdString(nlohmann::ordered_json(actual).dump()),                     \
             QByteArray::fromStdString(nlohmann::ordered_json(expected).dump()))

namespace {

// The real network, with a note of every answer's status, so a test can see what happened
// underneath the client.
class RecordingHttpClient : public HttpClient {
public:
    // The path is kept without the query, and the status stays 0 until an answer arrives.
    struct Exchange {
        QByteArray method;
        QString path;
        int status = 0; // 0: no answer
    };
    // In the order of sending, not of answering, so last() is the request sent last.
    QList<Exchange> exchanges;

    // Noted before the wait, so a request that fails is still listed. Its exception skips the line
    // that sets the status and goes on to the caller, leaving 0 as the mark of no answer.
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        // Copied out now because the request is moved away below.
        const Exchange sent{request.method, request.url.path(), 0};
        exchanges.append(sent);
        // An index and not a reference: other requests may be appended during the wait and move
        // the list's storage. For the same reason entries must not be removed while a request is
        // under way.
        const qsizetype index = exchanges.size() - 1;
        const HttpResponse response = co_await inner_.send(std::move(request));
        exchanges[index].status = response.status;
        co_return response;
    }

    // Matches the whole path, so "/auth/v1/token" finds token requests whatever their query says.
    QList<Exchange> to(const QString& path) const {
        QList<Exchange> result;
        for (const auto& exchange : exchanges)
            if (exchange.path == path)
                result << exchange;
        return result;
    }

private:
    NetworkHttpClient inner_{std::chrono::seconds(10)};
};

// Keeps the capitals of the name, as in "Ann-" plus ten hex digits; accountLifecycle() needs them
// to see the address come back in lower case.
QString uniqueEmail(const QString& name) {
    return name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(10) +
           QStringLiteral("@example.com");
}

// The subscription's callback holds this object's address, so a Client must stay where it was
// built. The subscription is declared last and therefore destroyed first, while the lists it
// writes to still exist.
struct Client {
    std::shared_ptr<RecordingHttpClient> http = std::make_shared<RecordingHttpClient>();
    // Shared, so a test can hand the same storage to a second Client and let it find the first
    // one's session.
    std::shared_ptr<SessionStorage> storage;
    std::unique_ptr<SupabaseClient> client;
    QStringList events;
    QList<AuthState> states;
    AuthSubscription subscription;

    Client(
        const QString& url, const QByteArray& key,
        std::shared_ptr<SessionStorage> sessionStorage = std::make_shared<MemorySessionStorage>(),
        AuthOptions auth = {})
        : storage(std::move(sessionStorage)) {
        SupabaseClientOptions options;
        options.httpClient = http;
        options.sessionStorage = storage;
        options.auth = std::move(auth);
        client = std::make_unique<SupabaseClient>(QUrl(url), key, std::move(options));
        // Subscribed before initialize(), so events raised while starting up are recorded too.
        subscription = client->auth().onAuthStateChange([this](const AuthState& state) {
            events << toString(state.event);
            states << state;
        });
        sbt::waitFor(client->initialize());
    }

    AuthClient& auth() { return client->auth(); }
    Json run(const PostgrestQuery& query) { return sbt::waitFor(query.execute()); }
    // Only for a signed-in client, since the current user is used without a check.
    QString userId() const { return client->auth().currentUser()->id; }

    // Every account made here gets the same password, which later sign-ins in the tests repeat.
    Session signUp(const QString& email, const QString& name) {
        const AuthResponse response = sbt::waitFor(
            auth().signUp(email, "secret123", Json{{"display_name", name.toStdString()}}));
        // Supabase can answer a sign-up without a session, for example when the address must be
        // confirmed first. The tests need to be signed in at once, so that ends the test here.
        if (!response.session)
            throw std::runtime_error("sign-up without session");
        return *response.session;
    }
};

// The caller names the expected type, as in failure<AuthError>(...). Another type passes through,
// and a call that succeeds throws the runtime_error, so the checks after it never run on an error
// that didn't happen.
template <typename Error, typename Call> Error failure(Call call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    throw std::runtime_error("expected a failure");
}

} // namespace

class TestSupabaseBackend : public QObject {
    Q_OBJECT

    TestBackend backend_;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void accountLifecycle();
    void signOutIgnoresServerRefusal();
    void restShapes();
    void restErrors_data();
    void restErrors();
    void restartWithStoredSessionWhileServerIsDown();
    void expiringTokensAreRefreshed();
};

void TestSupabaseBackend::initTestCase() {
    QVERIFY2(backend_.start(), qPrintable(backend_.error()));
}

void TestSupabaseBackend::cleanupTestCase() {}

// Takes one account through sign-up, sign-out, a wrong password, a second sign-up and a sign-in,
// checking the last event after most steps.
void TestSupabaseBackend::accountLifecycle() {
    Client c(backend_.url(), backend_.anonKey());
    // An empty storage still gives one event at the start, with no session in it.
    QCOMPARE(c.events, QStringList{"INITIAL_SESSION"});
    QVERIFY(!c.states.first().session);

    const QString email = uniqueEmail("Ann");
    const Session session = c.signUp(email, "Ann Müller");
    QCOMPARE(c.events.last(), QString("SIGNED_IN"));
    QCOMPARE(session.user.email, email.toLower());
    QCOMPARE_JSON(session.user.userMetadata.at("display_name"), Json("Ann Müller"));

    // The metadata reached the profile row through the backend's own trigger.
    const Json profile =
        c.run(c.client->from("profiles").select("display_name").eq("id", c.userId()).single());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE_JSON(profile, (Json{{"display_name", "Ann Müller"}}));

    sbt::waitFor(c.auth().signOut());
    QCOMPARE(c.events.last(), QString("SIGNED_OUT"));
    QVERIFY(!c.auth().currentSession());

    const auto wrong = failure<AuthError>(
        [&] { sbt::waitFor(c.auth().signInWithPassword(email, "wrong-password")); });
    QCOMPARE(wrong.code(), QString("invalid_credentials"));
    QCOMPARE(wrong.status(), 400);
    // A failed sign-in must not leave a SIGNED_IN as the last event.
    QCOMPARE(c.events.last(), QString("SIGNED_OUT"));

    // Another name doesn't help: the address alone makes the account a duplicate.
    const auto duplicate = failure<AuthError>([&] { c.signUp(email, "Ann"); });
    QCOMPARE(duplicate.code(), QString("user_already_exists"));

    sbt::waitFor(c.auth().signInWithPassword(email, "secret123"));
    QCOMPARE(c.events.last(), QString("SIGNED_IN"));
    const User user = sbt::waitFor(c.auth().getUser());
    // The id matches the one from sign-up, so the sign-in reached the same account.
    QCOMPARE(user.id, session.user.id);
}

// Two clients share one account. The second ends all its sessions, so the first signs out with a
// session the server no longer knows, and must still end up signed out locally.
void TestSupabaseBackend::signOutIgnoresServerRefusal() {
    Client first(backend_.url(), backend_.anonKey());
    Client second(backend_.url(), backend_.anonKey());
    const QString email = uniqueEmail("Bo");
    first.signUp(email, "Bo");
    sbt::waitFor(second.auth().signInWithPassword(email, "secret123"));

    sbt::waitFor(second.auth().signOut(SignOutScope::Global)); // ends every session of Bo
    sbt::waitFor(first.auth().signOut());

    const auto logouts = first.http->to("/auth/v1/logout");
    QCOMPARE(logouts.size(), 1);
    // Shows that the server did refuse; with a success here the test would prove nothing. Any of
    // the three codes will do, as the client should treat them alike.
    QVERIFY2(logouts.first().status == 401 || logouts.first().status == 403 ||
                 logouts.first().status == 404,
             qPrintable(QString::number(logouts.first().status)));
    QCOMPARE(first.events.last(), QString("SIGNED_OUT"));
    QVERIFY(!first.auth().currentSession());
}

// Follows one family through the kinds of answer a query can give: a bare value, an object, an
// array, an embedded table and null. Later steps build on the rows of earlier ones, so their order
// matters.
void TestSupabaseBackend::restShapes() {
    Client owner(backend_.url(), backend_.anonKey());
    owner.signUp(uniqueEmail("Owner"), "Olga");
    const SupabaseClient& db = *owner.client;

    const Json familyId = owner.run(db.rpc("create_family", Json{{"family_name", "Familie Ölz"}}));
    QVERIFY(familyId.is_string());
    const QString family = QString::fromStdString(familyId.get<std::string>());

    // single() asks for the row itself; without it the answer would be an array of one.
    const Json row = owner.run(db.from("families").select("*").eq("id", family).single());
    QVERIFY(row.is_object());
    QCOMPARE_JSON(row.at("name"), Json("Familie Ölz"));
    QCOMPARE_JSON(row.at("created_by"), Json(owner.userId().toStdString()));

    Client member(backend_.url(), backend_.anonKey());
    member.signUp(uniqueEmail("Member"), "Mia");
    QTest::qWait(20); // distinct joined_at
    // The code comes from the owner's row; joining answers with the id of the same family.
    const Json joined = member.run(
        member.client->rpc("join_family_by_code", Json{{"code", row.at("invite_code")}}));
    QCOMPARE_JSON(joined, familyId);

    // The embedded profiles(display_name) arrives as an object under "profiles" in each row. The
    // join time is sorted downwards, so Mia, who joined after Olga, comes first.
    const Json members = owner.run(db.from("family_members")
                                       .select("user_id, role, joined_at, profiles(display_name)")
                                       .eq("family_id", family)
                                       .order("joined_at", false, false));
    // QCOMPARE wants the same type on both sides, and size() of a JSON value is a size_t.
    QCOMPARE(members.size(), size_t(2));
    QCOMPARE_JSON(members[0].at("profiles"), (Json{{"display_name", "Mia"}})); // newest first
    QCOMPARE_JSON(members[0].at("role"), Json("member"));
    QCOMPARE_JSON(members[1].at("profiles"), (Json{{"display_name", "Olga"}}));
    QCOMPARE_JSON(members[1].at("role"), Json("owner"));

    const Json memberships = member.run(member.client->from("family_members")
                                            .select("family_id, role, families(name)")
                                            .eq("user_id", member.userId())
                                            .order("joined_at", false, false));
    // Compared as text, so the keys must stand in the order of the select: family_id, role,
    // families. ordered_json keeps them as written.
    QCOMPARE_JSON(memberships, (Json::array({Json{{"family_id", familyId},
                                                  {"role", "member"},
                                                  {"families", {{"name", "Familie Ölz"}}}}})));

    // A random family id matches no row. maybeSingle() turns that into null, where single() fails
    // with PGRST116, as restErrors() shows.
    const Json noRole =
        owner.run(db.from("family_members")
                      .select("role")
                      .eq("family_id", QUuid::createUuid().toString(QUuid::WithoutBraces))
                      .eq("user_id", owner.userId())
                      .maybeSingle());
    QVERIFY(noRole.is_null());
    const Json role = owner.run(db.from("family_members")
                                    .select("role")
                                    .eq("family_id", family)
                                    .eq("user_id", owner.userId())
                                    .maybeSingle());
    QCOMPARE_JSON(role, (Json{{"role", "owner"}}));

    // select() after insert() asks for the stored row back, including the id and created_at that
    // the insert didn't give.
    const Json recipe = owner.run(
        db.from("recipes")
            .insert(Json{{"family_id", familyId},
                         {"title", "Linsensuppe"},
                         {"ingredients", Json::array({{{"name", "Linsen"}, {"amount", "200 g"}}})},
                         {"servings", 2}})
            .select()
            .single());
    QVERIFY(recipe.at("id").is_string());
    QVERIFY(recipe.at("created_at").is_string());
    QCOMPARE_JSON(recipe.at("servings"), Json(2));
    // The list comes back as JSON that can be indexed, not as a string holding JSON.
    QCOMPARE_JSON(recipe.at("ingredients")[0].at("amount"), Json("200 g"));

    // Without select() a write answers null. The two rows have different keys on purpose: "Salz"
    // has no amount, which is looked at below.
    QVERIFY(
        owner
            .run(db.from("shopping_list_items")
                     .insert(Json::array(
                         {Json{{"family_id", familyId}, {"text", "Salz"}},
                          Json{{"family_id", familyId}, {"text", "Mehl"}, {"amount", "1 kg"}}})))
            .is_null());
    // Sorted by text, "Mehl" comes before "Salz", although it was inserted second.
    Json items = owner.run(db.from("shopping_list_items")
                               .select("id, text, amount, is_checked")
                               .eq("family_id", family)
                               .order("text"));
    QCOMPARE(items.size(), size_t(2));
    QCOMPARE_JSON(items[0].at("text"), Json("Mehl"));
    QCOMPARE_JSON(items[1].at("amount"), Json(nullptr)); // missing key becomes null

    const Json favorite{{"user_id", owner.userId().toStdString()}, {"recipe_id", recipe.at("id")}};
    owner.run(db.from("recipe_favorites").upsert(favorite));
    owner.run(db.from("recipe_favorites").upsert(favorite)); // merged, no duplicate error
    // One entry after two upserts: the second met the row of the first and didn't add another.
    QCOMPARE_JSON(
        owner.run(db.from("recipe_favorites").select("recipe_id").eq("user_id", owner.userId())),
        (Json::array({Json{{"recipe_id", recipe.at("id")}}})));

    // items[0] is "Mehl", the only item to be checked off and so the only one the removal below
    // may take.
    const Json checked = owner.run(db.from("shopping_list_items")
                                       .update(Json{{"is_checked", true}})
                                       .eq("id", items[0].at("id"))
                                       .select()
                                       .single());
    QCOMPARE_JSON(checked.at("is_checked"), Json(true));
    // Both filters must hold, which keeps the removal to this family's checked items.
    QVERIFY(owner
                .run(db.from("shopping_list_items")
                         .remove()
                         .eq("family_id", family)
                         .eq("is_checked", Json(true)))
                .is_null());
    items = owner.run(db.from("shopping_list_items").select("text").eq("family_id", family));
    QCOMPARE_JSON(items, (Json::array({Json{{"text", "Salz"}}})));
}

// Only the start of each message is fixed, because PostgreSQL goes on with details such as the
// table or the refused value. The details column is compared whole, and is empty where the server
// sends none.
void TestSupabaseBackend::restErrors_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("messageStart");
    QTest::addColumn<QString>("details");

    QTest::newRow("single finds no row") << "single" << 406 << "PGRST116"
                                         << "Cannot coerce the result to a single JSON object"
                                         << "The result contains 0 rows";
    QTest::newRow("row rules refuse a foreign family")
        << "foreign insert" << 403 << "42501"
        << "new row violates row-level security policy"
        << "";
    QTest::newRow("not a uuid") << "bad uuid" << 400 << "22P02"
                                << "invalid input syntax for type uuid"
                                << "";
}

// Each row signs up its own user, picks a query by the name in "request" and compares the parts of
// the PostgrestError it ends in.
void TestSupabaseBackend::restErrors() {
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, messageStart);
    QFETCH(QString, details);

    Client c(backend_.url(), backend_.anonKey());
    c.signUp(uniqueEmail("Err"), "Eva");
    // A well-formed id that belongs to no family: the select finds 0 rows with it, and the insert
    // names a family the user isn't in.
    const QString nobody = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // This query serves the "single" row; the other two replace it before anything is run.
    PostgrestQuery query = c.client->from("families").select().eq("id", nobody).single();
    if (request == "foreign insert")
        query = c.client->from("recipes").insert(
            Json{{"family_id", nobody.toStdString()}, {"title", "Fremd"}});
    else if (request == "bad uuid")
        query = c.client->from("families").select().eq("id", "abc");

    const auto error = failure<PostgrestError>([&] { c.run(query); });
    QCOMPARE(error.status(), status);
    QCOMPARE(error.code(), code);
    QVERIFY2(error.message().startsWith(messageStart), error.what());
    QCOMPARE(error.details(), details);
    // what() puts the type's name before the message, and is read as UTF-8.
    QVERIFY(QString::fromUtf8(error.what()).startsWith("PostgrestError: " + messageStart));
}

// Plays an app restart: the first Client leaves its session in a shared storage, and a second one
// starts from it with an address where no server answers. The user must stay signed in.
void TestSupabaseBackend::restartWithStoredSessionWhileServerIsDown() {
    auto storage = std::make_shared<MemorySessionStorage>();
    QString userId;
    {
        // Lives only in this block, so it is gone before the second Client opens the same storage.
        Client before(backend_.url(), backend_.anonKey(), storage);
        before.signUp(uniqueEmail("Restart"), "Rita");
        userId = before.userId();
    }

    QTcpServer probe; // a port nobody listens on
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    // The system chose the port. It has to be read before close(), after which serverPort() gives
    // 0.
    const QString deadUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();

    // The constructor waits for initialize(), so getting past this line already shows that
    // starting up doesn't need the server.
    Client after(deadUrl, backend_.anonKey(), storage);
    // Signed in at once, before any answer from the network.
    QCOMPARE(after.events, QStringList{"INITIAL_SESSION"});
    QVERIFY(after.states.first().session);
    QCOMPARE(after.states.first().session->user.id, userId);
    QCOMPARE(after.auth().currentUser()->id, userId);

    // The background check finds no server and leaves the session alone.
    QTRY_VERIFY(!after.http->exchanges.isEmpty() && after.http->exchanges.last().status == 0 &&
                after.auth().currentSession());
    // Time for a late event, such as a sign-out, to show up before the list is compared again.
    QTest::qWait(100);
    QCOMPARE(after.events, QStringList{"INITIAL_SESSION"});
    QCOMPARE(after.auth().currentUser()->id, userId);
    // The session must also survive in the storage, or the next start would be signed out.
    QVERIFY(storage->value(after.auth().storageKey()));
    // The missing server is reported to the caller as a NetworkError, not as an auth failure.
    QVERIFY_THROWS_EXCEPTION(NetworkError, after.run(after.client->from("recipes").select()));
}

// Checks both ways to a new token: the ticker that renews ahead of time, and the renewal just
// before a request once the token has run out.
void TestSupabaseBackend::expiringTokensAreRefreshed() {
    // The client's clock is moved on instead of waiting for the tokens to run out.
    auto ahead = std::make_shared<qint64>(0);
    AuthOptions options;
    options.tickInterval = std::chrono::milliseconds(200); // refresh when under 0.6 s are left
    // The lambda holds its own share of the offset, so a later change to *ahead reaches the clock
    // inside the client, however often the options were copied.
    options.clock = [ahead] { return QDateTime::currentMSecsSinceEpoch() + *ahead; };
    Client c(backend_.url(), backend_.anonKey(), std::make_shared<MemorySessionStorage>(), options);
    const Session first = c.signUp(uniqueEmail("Tick"), "Tim");
    // Sets the offset so that the client's clock shows the given time before expiry. With
    // expiresAt 1000 s, a real time of 400000 ms and 500 ms left, it is 1000000 - 400000 - 500 =
    // 599500, and the clock reads 999500. A negative value puts the clock past the expiry.
    const auto leaving = [&](const Session& session, qint64 millisecondsLeft) {
        *ahead = session.expiresAt * 1000 - QDateTime::currentMSecsSinceEpoch() - millisecondsLeft;
    };

    // The ticker renews the session before it runs out; the token rotates.
    leaving(first, 500);
    // 500 ms are left, which is under the 600 ms of three ticks, so one of the next ticks should
    // renew. The ten seconds only give a slow machine room.
    QTRY_VERIFY_WITH_TIMEOUT(c.events.contains("TOKEN_REFRESHED"), 10000);
    const Session second = *c.auth().currentSession();
    // The refresh token rotates; the access token may read the same when both were issued in
    // the same second.
    QVERIFY(second.refreshToken != first.refreshToken);
    QVERIFY(second.expiresAt >= first.expiresAt);
    QCOMPARE(second.user.id, first.user.id);

    // Without the ticker the token expires; the next request renews it before it is sent.
    c.auth().stopAutoRefresh();
    // One second past the expiry. The ticker had to stop first, or it might renew the token itself
    // and spoil the count below.
    leaving(second, -1000);
    const int refreshesBefore = c.http->to("/auth/v1/token").size();
    const Json profile =
        c.run(c.client->from("profiles").select("display_name").eq("id", c.userId()).single());
    QCOMPARE_JSON(profile.at("display_name"), Json("Tim"));
    // Exactly one more token request, caused by the query.
    QCOMPARE(c.http->to("/auth/v1/token").size(), refreshesBefore + 1);
    // The query was sent after the renewal and is therefore last; it passed at the first try.
    QCOMPARE(c.http->exchanges.last().status, 200);
    QVERIFY(c.auth().currentSession()->refreshToken != second.refreshToken);
}

QTEST_GUILESS_MAIN(TestSupabaseBackend)
#include "test_supabase_backend.moc"
