/*
 * Runs realtime channels against a backend process of its own: row changes must reach the members
 * of a family and nobody else, a channel must outlive the token it joined with, and it must
 * recover from a server restart. In each test some Persons sign up, one founds a family and
 * another joins by invite code, then a Listener opens a channel and has to report ready before
 * rows are written. Events arrive only while the Qt event loop runs, which the waiting helpers and
 * macros see to. The tests share the one process, so names and data pile up in it.
 */
#include "scripted_http_client.h" // QCOMPARE_JSON
#include "wait_for.h"

#include <backend_process.h>
#include <QTest>
#include <QUuid>
#include <supabase/network_http_client.h>
#include <supabase/supabase_client.h>

using namespace zestrel::supabase;
namespace sbt = zestrel::supabase::testing;
using zestrel::testing::BackendProcess;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Access tokens live this long, so every test here also runs across token refreshes, which
// the realtime channels must follow.
constexpr int tokenSeconds = 5;

// Someone signed up with a backend client of their own.
struct Person {
    std::unique_ptr<SupabaseClient> client;
    QString userId;

    // Blocks until the account exists and is signed in, so a finished Person always has a session
    // and a userId.
    Person(const BackendProcess& backend, const QString& name) {
        SupabaseClientOptions options;
        options.httpClient = std::make_shared<NetworkHttpClient>(10s);
        // Sessions are kept in memory and per person, so several people can be signed in side by
        // side within one process.
        options.sessionStorage = std::make_shared<MemorySessionStorage>();
        // The margin of 1 s plus one tick of 0.5 s makes the 1.5 s. A token that lives 5 s is thus
        // replaced once it is about 3.5 s old, before it runs out.
        options.auth.tickInterval = 500ms; // refreshed when under 1.5 s are left
        options.auth.expiryMargin = 1s;
        options.realtime.heartbeatInterval = 2s;
        // Short delays keep the restart test short: 200 ms and 500 ms add up to 700 ms, so its
        // outage of at least a second has room for both.
        options.realtime.reconnectDelays = {200ms, 500ms};
        options.realtime.rejoinDelays = {200ms, 500ms};
        client = std::make_unique<SupabaseClient>(QUrl(backend.url()), backend.anonKey(), options);
        sbt::waitFor(client->initialize());
        // Ten random hex digits keep the address unique, since "Olga" and "Max" sign up anew in
        // each test on the same backend.
        const QString email = name.toLower() + QLatin1Char('-') +
                              QUuid::createUuid().toString(QUuid::Id128).left(10) +
                              QStringLiteral("@example.org");
        const AuthResponse response = sbt::waitFor(
            client->auth().signUp(email, "geheim123", Json{{"display_name", name.toStdString()}}));
        // A sign-up can be answered without a session. Throwing here stops the test before the
        // user id is read from nothing.
        if (!response.session)
            throw std::runtime_error("sign-up without session");
        userId = response.session->user.id;
    }

    // Waits for the answer and acts as the person whose client built the query, not as the one it
    // is called on.
    Json run(const PostgrestQuery& query) const { return sbt::waitFor(query.execute()); }

    QString createFamily(const QString& name) const {
        const Json id =
            run(client->rpc("create_family", Json{{"family_name", name.toStdString()}}));
        // The function answers with the bare id as a JSON string, not with a row; any other type
        // makes get() throw.
        return QString::fromStdString(id.get<std::string>());
    }
    // The owner's client looks up the invite code, but this person's client redeems it, so the
    // membership goes to this person.
    void join(const Person& owner, const QString& familyId) const {
        const Json family = owner.run(
            owner.client->from("families").select("invite_code").eq("id", familyId).single());
        run(client->rpc("join_family_by_code", Json{{"code", family.at("invite_code")}}));
    }
};

// One channel on a family's rows of a table, the way the live lists use it, and what it heard.
struct Listener {
    // The callbacks below capture this object, so a Listener has to stay where it was built.
    std::shared_ptr<RealtimeChannel> channel;
    QList<PostgresChange> changes;
    QList<ChannelStatus> statuses;
    int ready = 0; // "the database side listens" messages

    Listener(SupabaseClient& client, const QString& table, const QString& familyId) {
        // The same filter text names the channel and selects the rows, so listeners for different
        // tables or families get different channels.
        const QString filter = QStringLiteral("family_id=eq.") + familyId;
        channel = client.channel(QStringLiteral("public:%1:%2").arg(table, filter));
        // All handlers are attached before subscribe(), so that no message following the join can
        // slip past them.
        channel
            ->onPostgresChanges("*", "public", table, filter,
                                [this](const PostgresChange& change) { changes << change; })
            .onSystem([this](const Json& message) {
                // The defaults let messages without these keys, or from another extension, pass
                // uncounted instead of throwing. Each successful join adds one, so a rejoin can be
                // told from the first.
                if (message.value("extension", "") == "postgres_changes" &&
                    message.value("status", "") == "ok")
                    ++ready;
            })
            .subscribe([this](ChannelStatus status, const QString&) { statuses << status; });
    }

    // The count is a total since construction, not a number of new messages: after a rejoin the
    // caller asks for 2. Gives false after 20 s.
    bool waitReady(int count = 1) {
        return QTest::qWaitFor([&] { return ready >= count; }, 20000);
    }
    // The event types in order of arrival, so one comparison checks number, kind and order
    // together.
    QStringList events() const {
        QStringList out;
        for (const auto& change : changes)
            out << change.eventType;
        return out;
    }
};

} // namespace

class TestRealtimeBackend : public QObject {
    Q_OBJECT

    BackendProcess backend_{{QStringLiteral("--jwt-expiry"), QString::number(tokenSeconds)}};

private slots:
    void initTestCase() { QVERIFY2(backend_.start(), qPrintable(backend_.error())); }
    void cleanupTestCase() { backend_.stop(); }

    void familyChangesReachTheOtherMemberOnly_data();
    void familyChangesReachTheOtherMemberOnly();
    void channelOutlivesTheTokenItJoinedWith();
    // Restarts the server: last.
    void changesArriveAgainAfterServerRestart();
};

void TestRealtimeBackend::familyChangesReachTheOtherMemberOnly_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    // Each row gives the table, the text column in it, the value inserted and the value it is
    // updated to.
    QTest::newRow("recipes") << "recipes"
                             << "title"
                             << "Linsensuppe"
                             << "Linsensuppe mit Speck";
    QTest::newRow("shopping list") << "shopping_list_items"
                                   << "text"
                                   << "Mehl"
                                   << "Mehl, 1 kg";
}

void TestRealtimeBackend::familyChangesReachTheOtherMemberOnly() {
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, first);
    QFETCH(QString, second);

    Person owner(backend_, "Olga");
    Person member(backend_, "Max");
    Person stranger(backend_, "Fremd");
    const QString family = owner.createFamily("Familie Live");
    member.join(owner, family);
    // The stranger belongs to a family too, so their silence later is not simply that of a user
    // without any.
    stranger.createFamily("Andere");

    Listener mine(*member.client, table, family);
    Listener theirs(*stranger.client, table, family); // asks for a family not theirs
    QVERIFY(mine.waitReady());
    // The stranger must be ready as well: a channel that is not listening yet would stay silent
    // for the wrong reason and prove nothing.
    QVERIFY(theirs.waitReady());

    const std::string key = column.toStdString();
    // select() and single() make the insert return the new row; its id is needed to update, delete
    // and recognise it.
    const Json row =
        owner.run(owner.client->from(table)
                      .insert(Json{{"family_id", family.toStdString()}, {key, first.toStdString()}})
                      .select()
                      .single());
    const QString id = QString::fromStdString(row.at("id").get<std::string>());
    // Each write is waited for before the next begins, so the three events have a definite order
    // to be compared with.
    owner.run(owner.client->from(table).update(Json{{key, second.toStdString()}}).eq("id", id));
    owner.run(owner.client->from(table).remove().eq("id", id));

    QTRY_COMPARE_WITH_TIMEOUT(mine.events(), (QStringList{"INSERT", "UPDATE", "DELETE"}), 15000);
    const PostgresChange& inserted = mine.changes[0];
    QCOMPARE(inserted.schema, QString("public"));
    QCOMPARE(inserted.table, table);
    QVERIFY(!inserted.commitTimestamp.isEmpty());
    QCOMPARE_JSON(inserted.newRecord.at("id"), Json(id.toStdString()));
    QCOMPARE_JSON(inserted.newRecord.at(key), Json(first.toStdString()));
    // The side that does not exist is an empty object, not null: the old record of an insert here,
    // the new record of a delete below.
    QCOMPARE_JSON(inserted.oldRecord, Json::object());
    QCOMPARE_JSON(mine.changes[1].newRecord.at(key), Json(second.toStdString()));
    QCOMPARE_JSON(mine.changes[2].newRecord, Json::object());
    QCOMPARE_JSON(mine.changes[2].oldRecord.at("id"), Json(id.toStdString()));

    // The stranger's channel is joined and listening, yet hears nothing of that family.
    QTest::qWait(500);
    // By now the member has received all three events, so the extra half second only has to cover
    // a straggler.
    QCOMPARE(theirs.changes.size(), 0);
    QCOMPARE(theirs.channel->state(), ChannelState::Joined);
}

void TestRealtimeBackend::channelOutlivesTheTokenItJoinedWith() {
    Person owner(backend_, "Olga");
    Person member(backend_, "Max");
    const QString family = owner.createFamily("Familie Lang");
    member.join(owner, family);
    Listener mine(*member.client, "recipes", family);
    QVERIFY(mine.waitReady());
    // A copy of the token in use at the time of the join, for telling later whether it has been
    // replaced.
    const QByteArray joinedWith = member.client->auth().currentSession()->accessToken;

    // Past the expiry of the token the channel joined with: the server would have closed the
    // channel unless it had been told of the refreshed tokens.
    QTest::qWait((tokenSeconds + 2) * 1000);
    QVERIFY(member.client->auth().currentSession()->accessToken != joinedWith);
    owner.run(owner.client->from("recipes").insert(
        Json{{"family_id", family.toStdString()}, {"title", "Spätzle"}}));
    QTRY_COMPARE_WITH_TIMEOUT(mine.events(), QStringList{"INSERT"}, 15000);
    // A single Subscribed and a single ready message show that the channel stayed open throughout.
    // Had it been closed and joined again, the insert would still arrive, but these numbers would
    // be higher.
    QCOMPARE(mine.statuses, QList<ChannelStatus>{ChannelStatus::Subscribed});
    QCOMPARE(mine.ready, 1);
}

void TestRealtimeBackend::changesArriveAgainAfterServerRestart() {
    Person owner(backend_, "Olga");
    Person member(backend_, "Max");
    const QString family = owner.createFamily("Familie Neustart");
    member.join(owner, family);
    Listener mine(*member.client, "recipes", family);
    QVERIFY(mine.waitReady());
    const auto insert = [&](const char* title) {
        owner.run(owner.client->from("recipes").insert(
            Json{{"family_id", family.toStdString()}, {"title", title}}));
    };
    insert("Vorher");
    QTRY_COMPARE_WITH_TIMEOUT(mine.events(), QStringList{"INSERT"}, 15000);

    // The client keeps the address it was built with, so it can only find the server again if the
    // restart brings it up at the same one.
    const QString url = backend_.url();
    QVERIFY2(backend_.stop(), qPrintable(backend_.output()));
    // The client notices the lost connection only while events are processed, hence a wait and not
    // a plain check.
    QTRY_VERIFY(!member.client->realtime().isConnected());
    QCOMPARE(mine.channel->state(), ChannelState::Errored);
    QTest::qWait(1000); // a few reconnect attempts find nobody

    QVERIFY2(backend_.start(), qPrintable(backend_.error()));
    QCOMPARE(backend_.url(), url);
    // The total goes from 1 to 2 with the rejoin. A row inserted before that could be missed, as
    // nobody would be listening for it yet.
    QVERIFY(mine.waitReady(2)); // joined again, the database side listens again
    QVERIFY(member.client->realtime().isConnected());
    // The same owner writes to the same family with the session from before, so accounts and rows
    // must have survived the restart.
    insert("Nachher");
    // The list still holds the insert from before the restart. Exactly two entries mean that the
    // new one arrived and the old one was not delivered again.
    QTRY_COMPARE_WITH_TIMEOUT(mine.events(), (QStringList{"INSERT", "INSERT"}), 15000);
    QCOMPARE_JSON(mine.changes.last().newRecord.at("title"), Json("Nachher"));
}

QTEST_GUILESS_MAIN(TestRealtimeBackend)
#include "test_realtime_backend.moc"
