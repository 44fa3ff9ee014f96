/*
 * Runs the realtime client over real WebSockets against a fake Phoenix server in the same process.
 * The fake records each incoming frame with its connection number and answers heartbeats, joins
 * and leaves; tests push changes or closes through it and then compare handler calls, statuses and
 * recorded frames. Both ends share one event loop, so nothing moves until a test spins it, which
 * is why most steps end in a QTRY macro or joined(). A frame is an array of join ref, ref, topic,
 * event and payload, and the indices 0 to 4 follow that order.
 */
#include "scripted_http_client.h"
#include "wait_for.h"

#include <functional>
#include <memory>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <supabase/auth_client.h>
#include <supabase/realtime_client.h>

using namespace zestrel::supabase;
using testing::ScriptedHttpClient;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

const QByteArray apiKey = "anon-key";

// A Phoenix peer on loopback: keeps every frame the client sends and answers heartbeats and
// joins the way the realtime service does, unless a test says otherwise.
class FakePhoenix : public QObject {
public:
    // Frames of all sockets go into one list, so the connection number is what shows whether a
    // join was made before or after a reconnect.
    struct Received {
        int connection; // 1 for the first socket, 2 after one reconnect, …
        Json frame;
    };

    QList<QUrl> connectUrls;
    QList<Received> received;
    // Switched off, the socket stays open but the peer falls silent, a loss that the client can
    // notice through missing replies alone.
    bool answerHeartbeats = true;
    // Given a join frame, the join's reply payload; empty: no reply at all.
    std::function<std::optional<Json>(const Json& join)> joinReply = echoBindings;

    // Port 0 lets the system choose a free port, so test programs running side by side do not
    // collide.
    FakePhoenix() {
        connect(&server_, &QWebSocketServer::newConnection, this, &FakePhoenix::accept);
        listen(0);
    }

    // The chosen port is read back for realtimeUrl(). After stopListening() a test can pass the
    // old port again, so that a client still holding the first URL finds the server.
    void listen(quint16 port) {
        QVERIFY(server_.listen(QHostAddress::LocalHost, port));
        port_ = server_.serverPort();
    }
    // Refuses new sockets while those already accepted stay open; playing a vanished server takes
    // dropConnections() as well.
    void stopListening() { server_.close(); }
    // Cuts every connection without a close handshake, like a server that died.
    void dropConnections() {
        for (const auto& socket : sockets_)
            socket->abort();
    }

    QUrl realtimeUrl() const {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1/realtime/v1").arg(port_));
    }
    // Counts each socket ever accepted, since dead ones stay in the list. A value of 2 therefore
    // means one reconnect, whatever is still open; openConnections() counts the live ones.
    int connections() const { return int(sockets_.size()); }
    int openConnections() const {
        int open = 0;
        for (const auto& socket : sockets_)
            open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return open;
    }

    // Frames of one event, in order.
    QList<Json> frames(const QString& event) const {
        QList<Json> out;
        for (const auto& r : received)
            if (r.frame[3] == event.toStdString())
                out << r.frame;
        return out;
    }
    // Keeps the connection number with the frame, which frames() drops.
    QList<Received> joins() const {
        QList<Received> out;
        for (const auto& r : received)
            if (r.frame[3] == "phx_join")
                out << r;
        return out;
    }

    // Writes to the newest socket, the live one after a reconnect. At least one connection must
    // have been accepted before.
    void push(const Json& frame) {
        sockets_.back()->sendTextMessage(QString::fromStdString(frame.dump()));
    }
    // A change as the service fans it out.
    void pushChange(const std::string& topic, const Json& ids, const Json& data) {
        // Join ref and ref are null because the frame answers no request. The ids name the
        // matching bindings, using the numbers handed out in the join reply.
        push(Json::array(
            {nullptr, nullptr, topic, "postgres_changes", Json{{"ids", ids}, {"data", data}}}));
    }

    // Confirms the requested bindings in their order and adds an id to each, so three bindings
    // become 101, 102 and 103. Counting restarts with each join, which lets tests use the same ids
    // after a rejoin and on different channels.
    static std::optional<Json> echoBindings(const Json& join) {
        Json changes = Json::array();
        int id = 101;
        for (Json entry : join[4]["config"]["postgres_changes"]) {
            entry["id"] = id++;
            changes.push_back(entry);
        }
        return Json{{"status", "ok"}, {"response", {{"postgres_changes", changes}}}};
    }

private:
    // One signal may stand for several waiting sockets, hence the loop until none is left.
    void accept() {
        while (QWebSocket* raw = server_.nextPendingConnection()) {
            std::unique_ptr<QWebSocket> socket(raw);
            connectUrls << socket->requestUrl();
            // Taken before the socket is stored, so the first one gets 0 + 1 = 1. The handler
            // below captures the number by value, which ties it to this socket for good.
            const int connection = int(sockets_.size()) + 1;
            connect(raw, &QWebSocket::textMessageReceived, this,
                    [this, raw, connection](const QString& text) {
                        const Json frame = Json::parse(text.toStdString());
                        // Recorded before the answer goes out, so a test that sees the effect of a
                        // reply also finds the frame that caused it.
                        received << Received{connection, frame};
                        answer(raw, frame);
                    });
            sockets_.push_back(std::move(socket));
        }
    }

    void answer(QWebSocket* socket, const Json& frame) {
        // Repeats join ref, ref and topic of the request, since a Phoenix client matches a reply
        // to its request by them.
        const auto reply = [&](const Json& payload) {
            socket->sendTextMessage(QString::fromStdString(
                Json::array({frame[0], frame[1], frame[2], "phx_reply", payload}).dump()));
        };
        if (frame[3] == "heartbeat" && answerHeartbeats)
            reply(Json{{"status", "ok"}, {"response", Json::object()}});
        else if (frame[3] == "phx_join") {
            if (const auto payload = joinReply(frame))
                reply(*payload);
        } else if (frame[3] == "phx_leave")
            reply(Json{{"status", "ok"}, {"response", Json::object()}});
    }

    // Accepted sockets are Qt children of the server but owned by `sockets_`. Being declared
    // later, that list is destroyed first and its sockets detach themselves; in the other order
    // the server would delete them and the unique_ptrs would do so again.
    QWebSocketServer server_{QStringLiteral("fake"), QWebSocketServer::NonSecureMode};
    std::vector<std::unique_ptr<QWebSocket>> sockets_;
    quint16 port_ = 0;
};

// The last entry of a delay list repeats, so a single entry means a constant 50 ms between
// attempts. Tests about timing replace individual values.
RealtimeOptions fastOptions() {
    RealtimeOptions options;
    options.heartbeatInterval = 60s; // tests that need heartbeats shorten it
    options.timeout = 2s;
    options.reconnectDelays = {50ms};
    options.rejoinDelays = {50ms};
    options.lingerAfterLastChannel = 100ms;
    return options;
}

// A null argument leaves its key out instead of writing null: an insert has no old_record and a
// delete no record. This lets the tests check what the client puts in place of the missing side.
Json changeData(const std::string& type, const Json& record, const Json& oldRecord) {
    Json data{{"schema", "public"},
              {"table", "recipes"},
              {"commit_timestamp", "2026-01-01T10:00:00.123Z"},
              {"type", type},
              {"columns", Json::array()}};
    if (!record.is_null())
        data["record"] = record;
    if (!oldRecord.is_null())
        data["old_record"] = oldRecord;
    data["errors"] = nullptr;
    return data;
}

// The client puts "realtime:" in front of the channel name; this is the resulting topic of the
// channel in Subscribed.
const std::string topic = "realtime:public:recipes:family_id=eq.f1";

// A client with one subscribed channel whose bindings are "*", "INSERT" and "DELETE"
// (ids 101, 102 and 103 at the fake server); `calls` names the handlers that ran.
struct Subscribed {
    // Declared first and so destroyed last: the client goes away while its server still exists.
    FakePhoenix server;
    std::unique_ptr<RealtimeClient> client;
    std::shared_ptr<RealtimeChannel> channel;
    QStringList calls;
    // Grows in step with `calls`: entries at the same index come from the same handler run.
    QList<PostgresChange> changes;
    // Paired by index with `messages`, one entry of each per status callback.
    QList<ChannelStatus> statuses;
    QStringList messages;

    // The handlers keep `this`, so the object must stay where it is; its QObject member already
    // rules out copying and moving. The constructor does not wait for the join, so tests call
    // joined() before they push anything.
    explicit Subscribed(RealtimeOptions options = fastOptions()) {
        // The null argument stands where an AuthClient could be passed; without one, the joins
        // carry the API key as their token.
        client = std::make_unique<RealtimeClient>(server.realtimeUrl(), apiKey, nullptr, options);
        channel = client->channel("public:recipes:family_id=eq.f1");
        // Registration order decides the ids: the fake numbers the bindings as they appear in the
        // join.
        for (const char* event : {"*", "INSERT", "DELETE"}) {
            const QString name = QString::fromLatin1(event);
            channel->onPostgresChanges(name, "public", "recipes", "family_id=eq.f1",
                                       [this, name](const PostgresChange& change) {
                                           calls << name;
                                           changes << change;
                                       });
        }
        // Comes after the bindings, because the join frame lists them and the server's ids refer
        // to that list.
        channel->subscribe([this](ChannelStatus status, const QString& message) {
            statuses << status;
            messages << message;
        });
    }

    // Spins the event loop for up to five seconds and returns false on timeout. A channel that is
    // still Joined passes at once, so after a drop or close the caller first has to wait for a
    // sign of the new join.
    bool joined() {
        return QTest::qWaitFor([this] { return channel->state() == ChannelState::Joined; }, 5000);
    }
};

} // namespace

class TestRealtimeClient : public QObject {
    Q_OBJECT

private slots:
    void joinCarriesBindingsAndKey();
    void changesReachTheBindingsTheServerNamed_data();
    void changesReachTheBindingsTheServerNamed();
    void framesOfAnEarlierJoinAreIgnored();
    void removedChannelHearsNothing();
    void deadPeerIsDetectedByHeartbeat();
    void lostSocketIsReopenedWithBackOffAndRejoined();
    void failedJoinIsRetried_data();
    void failedJoinIsRetried();
    void bindingMismatchLeavesForGood();
    void tokenFollowsTheAuthEvents();
};

// Covers the opening sequence: no socket until subscribe(), then the connection URL, then one join
// whose payload is compared as a whole.
void TestRealtimeClient::joinCarriesBindingsAndKey() {
    FakePhoenix server;
    RealtimeClient client(server.realtimeUrl(), apiKey, nullptr, fastOptions());
    auto channel = client.channel("public:shopping_list_items:family_id=eq.f1");
    // Asking for a known name returns the existing channel; a second object would mean two joins
    // for one topic.
    QCOMPARE(client.channel("public:shopping_list_items:family_id=eq.f1"), channel);
    QCOMPARE(server.connections(), 0); // nothing before the first subscription

    QStringList statuses;
    channel
        ->onPostgresChanges("*", "public", "shopping_list_items", "family_id=eq.f1",
                            [](const PostgresChange&) {})
        .onPostgresChanges("DELETE", "public", "", "", [](const PostgresChange&) {})
        .subscribe([&](ChannelStatus status, const QString&) {
            statuses << QString::number(int(status));
        });
    QTRY_COMPARE(channel->state(), ChannelState::Joined);
    // A single entry: connecting and joining are not reported as statuses of their own.
    QCOMPARE(statuses, QStringList{QString::number(int(ChannelStatus::Subscribed))});

    const QUrl url = server.connectUrls.first();
    // The client appends /websocket to the URL it was given. Protocol version 2.0.0 is what makes
    // Phoenix use array frames, on which the fake's indices depend.
    QCOMPARE(url.path(), QString("/realtime/v1/websocket"));
    QCOMPARE(QUrlQuery(url).queryItemValue("apikey"), QString(apiKey));
    QCOMPARE(QUrlQuery(url).queryItemValue("vsn"), QString("2.0.0"));

    const Json join = server.joins().first().frame;
    QVERIFY(join[0].is_string());
    QCOMPARE_JSON(join[1], join[0]); // a join's ref names the join
    QCOMPARE_JSON(join[2], Json("realtime:public:shopping_list_items:family_id=eq.f1"));
    // Comparing the whole payload makes an unexpected key fail too. The second binding was
    // registered with an empty table and filter, and those keys must be absent, not empty. The
    // outer parentheses keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE_JSON(join[4], (Json{{"config",
                                  {{"broadcast", {{"ack", false}, {"self", false}}},
                                   {"presence", {{"key", ""}, {"enabled", false}}},
                                   {"postgres_changes",
                                    Json::array({Json{{"event", "*"},
                                                      {"schema", "public"},
                                                      {"table", "shopping_list_items"},
                                                      {"filter", "family_id=eq.f1"}},
                                                 Json{{"event", "DELETE"}, {"schema", "public"}}})},
                                   {"private", false}}},
                                 {"access_token", "anon-key"}}));
}

// A handler runs when the server names its id and its event also fits. INSERT with 101, 102 and
// 103 thus reaches "*" and "INSERT", while the DELETE binding stays quiet although its id is
// listed.
void TestRealtimeClient::changesReachTheBindingsTheServerNamed_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("insert for every binding")
        << "INSERT" << QList<int>{101, 102, 103} << QStringList{"*", "INSERT"};
    QTest::newRow("delete") << "DELETE" << QList<int>{101, 103} << QStringList{"*", "DELETE"};
    QTest::newRow("update passes the event filters of INSERT and DELETE")
        << "UPDATE" << QList<int>{101, 102, 103} << QStringList{"*"};
    QTest::newRow("only the ids named") << "INSERT" << QList<int>{102} << QStringList{"INSERT"};
    QTest::newRow("an id of no binding") << "INSERT" << QList<int>{999} << QStringList{};
}

void TestRealtimeClient::changesReachTheBindingsTheServerNamed() {
    QFETCH(QString, type);
    QFETCH(QList<int>, ids);
    QFETCH(QStringList, expected);

    Subscribed s;
    QVERIFY(s.joined());
    const Json record{{"id", "r1"}, {"family_id", "f1"}, {"title", "Linsensuppe"}};
    const Json oldRecord{{"id", "r1"}};
    const bool isDelete = type == "DELETE";
    // An insert is sent without an old record, a delete without a new one, and an update with
    // both.
    s.server.pushChange(topic, Json(std::vector<int>(ids.begin(), ids.end())),
                        changeData(type.toStdString(), isDelete ? Json() : record,
                                   type == "INSERT" ? Json() : oldRecord));
    // A marker change behind it: once that has arrived, the first one had its chance.
    s.server.pushChange(topic, Json::array({101}), changeData("UPDATE", record, oldRecord));
    QTRY_VERIFY(!s.calls.isEmpty() && s.changes.last().eventType == "UPDATE");
    s.calls.removeLast();
    s.changes.removeLast();

    QCOMPARE(s.calls, expected);
    for (const PostgresChange& change : s.changes) {
        QCOMPARE(change.eventType, type);
        QCOMPARE(change.schema, QString("public"));
        QCOMPARE(change.table, QString("recipes"));
        QCOMPARE(change.commitTimestamp, QString("2026-01-01T10:00:00.123Z"));
        // Handlers receive an empty object, not null, for the side that a change lacks.
        QCOMPARE_JSON(change.newRecord, isDelete ? Json::object() : record);
        QCOMPARE_JSON(change.oldRecord, type == "INSERT" ? Json::object() : oldRecord);
    }
}

void TestRealtimeClient::framesOfAnEarlierJoinAreIgnored() {
    Subscribed s;
    QVERIFY(s.joined());
    // The join ref marks this particular join; frames 999999 below belong to none that the client
    // made.
    const Json joinRef = s.server.joins().first().frame[0];

    // The close of a join that is not the channel's current one (a replaced join) and a frame
    // for another topic change nothing.
    s.server.push(Json::array({"999999", "999999", topic, "phx_close", Json::object()}));
    s.server.pushChange("realtime:other", Json::array({101}),
                        changeData("INSERT", Json{{"id", "x"}}, Json()));
    // Frames on one socket arrive in order, so once this insert has run its handler, the two
    // before it were processed as well. Had the foreign topic got through, its id 101 would have
    // put "*" into `calls`.
    s.server.pushChange(topic, Json::array({102}), changeData("INSERT", Json{{"id", "r"}}, Json()));
    QTRY_COMPARE(s.calls, QStringList{"INSERT"});
    QCOMPARE(s.server.joins().size(), 1);
    QCOMPARE(s.channel->state(), ChannelState::Joined);

    // The server closing the current join: the channel joins again by itself.
    s.server.push(Json::array({joinRef, joinRef, topic, "phx_close", Json::object()}));
    // Waiting for the second join has to come first; joined() alone might still see the state from
    // before the close.
    QTRY_COMPARE(s.server.joins().size(), 2);
    QVERIFY(s.joined());
    // A rejoin needs a ref of its own, otherwise late frames of the closed join would pass as
    // current.
    QVERIFY(s.server.joins().last().frame[0] != joinRef);
    s.server.pushChange(topic, Json::array({103}), changeData("DELETE", Json(), Json{{"id", "r"}}));
    QTRY_COMPARE(s.calls, (QStringList{"INSERT", "DELETE"}));
}

void TestRealtimeClient::removedChannelHearsNothing() {
    Subscribed s;
    QVERIFY(s.joined());
    RealtimeClient& client = *s.client;
    // Matches the join ref as well as the event, so the leave of one channel is not taken for that
    // of another.
    const auto left = [&](const Json& joinRef) {
        return std::any_of(s.server.received.begin(), s.server.received.end(), [&](const auto& r) {
            return r.frame[3] == "phx_leave" && r.frame[0] == joinRef;
        });
    };

    // A handler that removes or leaves its own channel: the handler behind it must not run.
    QStringList calls;
    // removeChannel() takes the channel out of the client for good, while unsubscribe() closes it
    // but keeps it registered. Both must stop a delivery that is already under way.
    for (const bool remove : {true, false}) {
        const QString name = remove ? QStringLiteral("removed") : QStringLiteral("left");
        calls.clear();
        auto channel = client.channel(name);
        // The channel stores its handlers, so a strong pointer captured in one of them would keep
        // the channel alive through itself.
        const std::weak_ptr<RealtimeChannel> self = channel;
        channel
            ->onPostgresChanges("*", "public", "recipes", "",
                                [&calls, &client, self, remove](const PostgresChange&) {
                                    calls << "first";
                                    if (remove)
                                        client.removeChannel(self.lock());
                                    else
                                        self.lock()->unsubscribe();
                                })
            .onPostgresChanges("*", "public", "recipes", "",
                               [&](const PostgresChange&) { calls << "second"; })
            .subscribe();
        QTRY_COMPARE(channel->state(), ChannelState::Joined);
        const Json joinRef = s.server.joins().last().frame[0];
        // Both ids are named, so without the removal inside the first handler the second would run
        // for this same frame.
        s.server.pushChange("realtime:" + name.toStdString(), Json::array({101, 102}),
                            changeData("INSERT", Json{{"id", "r"}}, Json()));
        QTRY_COMPARE(calls, QStringList{"first"});
        QTRY_VERIFY(left(joinRef));
        // What the server still sends for it reaches nobody.
        s.server.pushChange("realtime:" + name.toStdString(), Json::array({101, 102}),
                            changeData("UPDATE", Json{{"id", "r"}}, Json()));
        // Silence cannot be waited for with a condition, so a fixed pause gives the frame time to
        // arrive before `calls` is compared.
        QTest::qWait(100);
        QCOMPARE(calls, QStringList{"first"});
        // A removed channel refuses a new subscription with a logic_error; one that merely left is
        // still there and reports Closed.
        if (remove)
            QVERIFY_THROWS_EXCEPTION(std::logic_error, channel->subscribe());
        else
            QCOMPARE(channel->state(), ChannelState::Closed);
    }
    QCOMPARE(client.channels().size(), std::size_t(2)); // the first and the one left

    // Unsubscribed, the first channel leaves and is silent too.
    const Json firstJoinRef = s.server.joins().first().frame[0];
    s.channel->unsubscribe();
    // State and status are compared without spinning the event loop, so closing takes effect on
    // the client at once. The leave frame still has to travel, hence the wait further down.
    QCOMPARE(s.channel->state(), ChannelState::Closed);
    QCOMPARE(s.statuses.last(), ChannelStatus::Closed);
    QTRY_VERIFY(left(firstJoinRef));
    s.server.pushChange(topic, Json::array({101}), changeData("INSERT", Json{{"id", "r"}}, Json()));

    // Once the last channel is removed, the socket closes after a short while.
    client.removeChannel(client.channel("left"));
    client.removeChannel(s.channel);
    QVERIFY(client.channels().empty());
    // fastOptions() lets the socket linger for 100 ms after the last channel, well within the time
    // this macro waits.
    QTRY_COMPARE(s.server.openConnections(), 0);
    // The channels in the loop used the ids 101 and 102 too, so it was the topic that kept their
    // changes away from the first channel, and unsubscribing that silenced the last push.
    QCOMPARE(s.calls, QStringList{});
    QCOMPARE(calls, QStringList{"first"});
}

void TestRealtimeClient::deadPeerIsDetectedByHeartbeat() {
    RealtimeOptions options = fastOptions();
    // Short enough that three heartbeats pass in about 0.3 s.
    options.heartbeatInterval = 100ms;
    Subscribed s(options);
    QVERIFY(s.joined());

    // Answered heartbeats keep the socket.
    QTRY_VERIFY(s.server.frames("heartbeat").size() >= 3);
    const Json heartbeat = s.server.frames("heartbeat").first();
    // A heartbeat belongs to the connection and not to a channel, so its join ref is null and its
    // topic is the fixed "phoenix".
    QCOMPARE_JSON(heartbeat[0], Json());
    QVERIFY(heartbeat[1].is_string());
    QCOMPARE_JSON(heartbeat[2], Json("phoenix"));
    QCOMPARE_JSON(heartbeat[4], Json::object());
    // Still the first socket after three rounds, so answered heartbeats did not cause a reconnect.
    QCOMPARE(s.server.connections(), 1);

    // A peer that stops answering is given up after one interval; the client reconnects and
    // joins again on the new socket.
    s.server.answerHeartbeats = false;
    QTRY_COMPARE(s.server.connections(), 2);
    // A new socket alone is not enough: the channel must have sent its join on connection 2.
    QTRY_VERIFY(!s.server.joins().isEmpty() && s.server.joins().last().connection == 2);
    // Answered again before waiting for the join, or the second socket would be given up like the
    // first.
    s.server.answerHeartbeats = true;
    QVERIFY(s.joined());
    // Goes out on the new socket, which shows that the handlers registered before the loss still
    // work without a new subscribe().
    s.server.pushChange(topic, Json::array({102}), changeData("INSERT", Json{{"id", "r"}}, Json()));
    QTRY_COMPARE(s.calls, QStringList{"INSERT"});
}

void TestRealtimeClient::lostSocketIsReopenedWithBackOffAndRejoined() {
    RealtimeOptions options = fastOptions();
    // Counted from the drop, attempts fall at about 300, 900 and 1500 ms. The pause and the lower
    // limit on the clock below are chosen around these times.
    options.reconnectDelays = {300ms, 600ms};
    Subscribed s(options);
    QVERIFY(s.joined());
    // Created after the join, so it records the loss and the recovery but not the first connect.
    QSignalSpy connected(s.client.get(), &RealtimeClient::connectedChanged);

    // The server goes away and stays away for a while: one attempt after 300 ms, then every
    // 600 ms, and none at all in the meantime.
    const quint16 port = s.server.realtimeUrl().port();
    // Listening stops before the sockets are cut, so no retry can slip in between.
    s.server.stopListening();
    QElapsedTimer clock;
    clock.start();
    s.server.dropConnections();
    QTRY_COMPARE(connected.size(), 1);
    QCOMPARE(connected.first().first().toBool(), false);
    // The channel is already Errored when the loss is reported; no timeout has to pass first.
    QCOMPARE(s.channel->state(), ChannelState::Errored);
    QTest::qWait(1200);
    // The attempts at 300 and 900 ms found nobody listening, so the count of accepted sockets has
    // not changed.
    QCOMPARE(s.server.connections(), 1);

    s.server.listen(port);
    QTRY_COMPARE(s.server.connections(), 2);
    // The server is back after about 1200 ms, and the next attempt is due at 1500 ms. A client
    // retrying every 50 ms would be in at about 1250 ms and fail this limit of 1400 ms.
    QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(s.joined());
    QCOMPARE(connected.last().first().toBool(), true);
    QCOMPARE(s.server.joins().last().connection, 2);
    s.server.pushChange(topic, Json::array({103}), changeData("DELETE", Json(), Json{{"id", "r"}}));
    QTRY_COMPARE(s.calls, QStringList{"DELETE"});
}

// Two ways for a first join to fail: an error reply, whose reason becomes the message, or no
// reply, for which the client supplies a text of its own.
void TestRealtimeClient::failedJoinIsRetried_data() {
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("refused") << true << int(ChannelStatus::ChannelError)
                             << "InvalidJWTToken: Token has expired 3 seconds ago";
    QTest::newRow("unanswered") << false << int(ChannelStatus::TimedOut) << "join timed out";
}

void TestRealtimeClient::failedJoinIsRetried() {
    QFETCH(bool, answered);
    QFETCH(int, status);
    QFETCH(QString, message);

    RealtimeOptions options = fastOptions();
    // In the unanswered row this is how long the client waits for the join reply before it reports
    // TimedOut.
    options.timeout = 300ms;
    FakePhoenix server;
    int joins = 0;
    // The first join fails as the row demands and later ones succeed, so a client that did not
    // retry would never reach Joined.
    server.joinReply = [&](const Json& join) -> std::optional<Json> {
        if (++joins > 1)
            return FakePhoenix::echoBindings(join);
        if (!answered)
            return std::nullopt;
        return Json{{"status", "error"},
                    {"response", {{"reason", "InvalidJWTToken: Token has expired 3 seconds ago"}}}};
    };
    RealtimeClient client(server.realtimeUrl(), apiKey, nullptr, options);
    QList<int> statuses;
    QStringList messages;
    auto channel = client.channel("c");
    channel->onPostgresChanges("*", "public", "recipes", "", [](const PostgresChange&) {})
        .subscribe([&](ChannelStatus s, const QString& m) {
            statuses << int(s);
            messages << m;
        });
    QTRY_COMPARE(channel->state(), ChannelState::Joined);
    // The failure is reported once and then the success, so the subscriber hears about the retry's
    // outcome without subscribing again.
    QCOMPARE(statuses, (QList<int>{status, int(ChannelStatus::Subscribed)}));
    QCOMPARE(messages.first(), message);
    QCOMPARE(server.joins().size(), 2);
    // The retry uses the same socket: a failed join is no reason to reconnect.
    QCOMPARE(server.connections(), 1);
    // A join that timed out is left, so the server holds no half-joined channel.
    QCOMPARE(server.frames("phx_leave").size(), answered ? 0 : 1);
}

void TestRealtimeClient::bindingMismatchLeavesForGood() {
    FakePhoenix server;
    server.joinReply = [](const Json& join) -> std::optional<Json> {
        // Dereferencing is fine because echoBindings() returns a value on every path.
        Json reply = *FakePhoenix::echoBindings(join);
        // The filter alone differs from what was asked; id, event and table still match. Accepting
        // it would mean receiving changes for another selection of rows, so the client leaves
        // instead.
        reply["response"]["postgres_changes"][0]["filter"] = "family_id=eq.other";
        return reply;
    };
    RealtimeClient client(server.realtimeUrl(), apiKey, nullptr, fastOptions());
    QStringList messages;
    auto channel = client.channel("c");
    channel
        ->onPostgresChanges("*", "public", "recipes", "family_id=eq.f1",
                            [](const PostgresChange&) {})
        .subscribe([&](ChannelStatus, const QString& m) { messages << m; });
    QTRY_COMPARE(server.frames("phx_leave").size(), 1);
    QCOMPARE(channel->state(), ChannelState::Closed);
    QCOMPARE(messages,
             QStringList{"mismatch between server and client bindings for postgres changes"});
    // Six times the 50 ms rejoin delay, so a retry would have shown up by now. Unlike a failed
    // join, a mismatch is final.
    QTest::qWait(300);
    QCOMPARE(server.joins().size(), 1);
}

void TestRealtimeClient::tokenFollowsTheAuthEvents() {
    // A fixed time in seconds, multiplied by 1000 for the clock, which counts in milliseconds.
    // Sessions expire 3600 s after it, so none runs out however long the test takes.
    constexpr qint64 now = 1767222000;
    const auto session = [](const std::string& access) {
        return Json{{"access_token", access},
                    {"token_type", "bearer"},
                    {"expires_in", 3600},
                    {"expires_at", now + 3600},
                    {"refresh_token", "refresh-" + access},
                    {"user", {{"id", "u1"}, {"aud", "authenticated"}, {"email", "a@b.de"}}}};
    };
    auto http = std::make_shared<ScriptedHttpClient>();
    AuthOptions authOptions;
    // Keeps the auth client from refreshing on its own, a request for which no reply is scripted.
    authOptions.autoRefreshToken = false;
    authOptions.clock = [] { return now * 1000; };
    AuthClient auth(QUrl("http://127.0.0.1:1/auth/v1"), apiKey, http,
                    std::make_shared<MemorySessionStorage>(), authOptions);
    testing::waitFor(auth.initialize());

    FakePhoenix server;
    // The realtime client gets a plain pointer to `auth`, so `auth` is declared earlier and
    // outlives it.
    RealtimeClient client(server.realtimeUrl(), apiKey, &auth, fastOptions());
    auto channel = client.channel("c");
    channel->onPostgresChanges("*", "public", "recipes", "", [](const PostgresChange&) {})
        .subscribe();
    QTRY_COMPARE(channel->state(), ChannelState::Joined);
    const Json joinRef = server.joins().first().frame[0];
    QCOMPARE_JSON(server.joins().first().frame[4]["access_token"], Json("anon-key"));

    // Collects the pushed tokens in order and checks that each frame names the first join and its
    // topic. A frame that does not is returned as text, so it appears in the failed comparison.
    const auto pushedTokens = [&] {
        QStringList tokens;
        for (const Json& frame : server.frames("access_token")) {
            if (frame[0] != joinRef || frame[2] != "realtime:c")
                return QStringList{"wrong frame: " + QString::fromStdString(frame.dump())};
            tokens << QString::fromStdString(frame[4]["access_token"].get<std::string>());
        }
        return tokens;
    };

    http->reply(200, session("user-1"));
    testing::waitFor(auth.signInWithPassword("a@b.de", "secret123"));
    // The whole list is compared at each step, so a token pushed twice fails here or at the next
    // step.
    QTRY_COMPARE(pushedTokens(), QStringList{"user-1"});

    http->reply(200, session("user-2"));
    testing::waitFor(auth.refreshSession());
    QTRY_COMPARE(pushedTokens(), (QStringList{"user-1", "user-2"}));

    http->replyRaw(204, {});
    testing::waitFor(auth.signOut());
    // After signing out the channel falls back to the API key and stays joined, instead of keeping
    // the token of the former user.
    QTRY_COMPARE(pushedTokens(), (QStringList{"user-1", "user-2", "anon-key"}));

    // A join after a reconnect carries the token of that moment.
    http->reply(200, session("user-3"));
    testing::waitFor(auth.signInWithPassword("a@b.de", "secret123"));
    // Cut without waiting for user-3 to be pushed, so the new join has to pick up the current
    // token itself.
    server.dropConnections();
    QTRY_COMPARE(server.joins().size(), 2);
    QCOMPARE_JSON(server.joins().last().frame[4]["access_token"], Json("user-3"));
}

// Sockets and timers need an event loop but no display, so the guiless variant is enough.
QTEST_GUILESS_MAIN(TestRealtimeClient)
#include "test_realtime_client.moc"
