// Sessions of the realtime service in this process, without a database: what happens to
// channels and sockets over time (idle sockets, expiring and swapped tokens, rejoins, dropped
// clients). Channels here have no postgres_changes bindings, so nothing needs the database.

#include "phoenix_test_client.h"
#include "realtime/realtime_service.h"

#include <QDateTime>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QWebSocketServer>

using namespace zestrel::backend;
using namespace zestrel::testing;

namespace {

// Signs the tokens made by token() and, through jwt_, is also what the service verifies them with.
// The "foreign token" row below relies on using a different one.
const QByteArray secret = "realtime-session-test-secret-of-some-length";
constexpr int idleMs = 1500;

// Whole seconds, the unit of the "exp" claim. The fraction is cut off, so a token signed for now()
// + 3 really lives between two and three seconds.
qint64 now() {
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

// One service and one listening server are shared by all tests, while each test opens clients of
// its own. sessionCount() therefore covers the whole run: a test that compares it also depends on
// the sockets of earlier tests having gone, which is why those comparisons poll.
class TestRealtimeSessions : public QObject {
    Q_OBJECT

public:
    TestRealtimeSessions()
        : jwt_(secret)
        , server_(QStringLiteral("test"), QWebSocketServer::NonSecureMode) {}

private:
    // Signs with the key the service checks. An empty `sub` is still sent, as an empty string
    // claim, and a past `exp` is signed like any other, so expired tokens can be made here too.
    QByteArray token(const QString& role, const QString& sub, qint64 exp) const {
        return jwt_.sign({{"role", role}, {"sub", sub}, {"exp", exp}});
    }

    // Usable only after initTestCase() has called listen(): the port is chosen by the system at
    // that moment and read from the server on each call.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

    Jwt jwt_;
    QWebSocketServer server_;
    // A pointer because the service is built in initTestCase(), once its settings are filled in.
    std::unique_ptr<RealtimeService> service_;
    QByteArray anonKey_;

private slots:
    // Runs once before the tests. The service has to exist before the first connection is handed
    // to it, so it is created before the server starts to listen.
    void initTestCase() {
        RealtimeService::Settings settings;
        settings.idleTimeoutMs = idleMs;
        settings.lanes = 1;
        service_ = std::make_unique<RealtimeService>(jwt_, settings);
        QVERIFY(server_.listen(QHostAddress::LocalHost));
        // The loop empties the queue, since several sockets may be pending by the time the slot
        // runs. Qt leaves ownership of each returned socket to the caller, and the unique_ptr
        // passes it on to the service.
        connect(&server_, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* socket = server_.nextPendingConnection())
                service_->accept(std::unique_ptr<QWebSocket>(socket));
        });
        anonKey_ = token(QStringLiteral("anon"), {}, now() + 3600);
    }

    // Ends the service while the server and the application's event loop still exist, instead of
    // leaving it to the destruction of this object.
    void cleanupTestCase() { service_.reset(); }

    // Checks both sides of the idle rule on one socket: traffic must restart the countdown, and
    // its absence must end the connection.
    void heartbeatsKeepASocketOpenSilenceClosesIt() {
        PhoenixTestClient client;
        QVERIFY(client.open(base(), anonKey_));
        // Six beats 300 ms apart take 1.8 s, longer than the 1.5 s timeout. A countdown that ran
        // from the opening of the socket, without being restarted by heartbeats, would have closed
        // it before the state is checked.
        for (int beat = 1; beat <= 6; ++beat) {
            client.send(nullptr, std::to_string(beat), "phoenix", "heartbeat", Json::object());
            QTest::qWait(idleMs / 5);
        }
        QCOMPARE(client.socket().state(), QAbstractSocket::ConnectedState);
        const Json* reply = client.waitFor("phoenix", "phx_reply", "6");
        QVERIFY(reply);
        // Compared as text, so the order of the members counts as well. The first element is null
        // because a heartbeat belongs to the socket and to no join.
        QCOMPARE(QByteArray::fromStdString(reply->dump()),
                 QByteArray(R"([null,"6","phoenix","phx_reply",{"status":"ok","response":{}}])"));
        // Nothing is sent from here on, so the countdown from the last beat runs out.
        QTRY_COMPARE_WITH_TIMEOUT(client.socket().state(), QAbstractSocket::UnconnectedState,
                                  idleMs * 5);
        // The client can see the close before the service has dropped the session, hence another
        // polled check.
        QTRY_COMPARE(service_->sessionCount(), 0);
    }

    void droppedClientsAreForgottenAtOnce() {
        PhoenixTestClient first;
        PhoenixTestClient second;
        QVERIFY(first.open(base(), anonKey_));
        QVERIFY(second.open(base(), anonKey_));
        QCOMPARE_JSON(first.join("realtime:a", "1", Json::object())["status"], Json("ok"));
        // Both sessions must be counted before one is dropped; otherwise the later count of 1
        // could be reached without the service noticing any loss.
        QTRY_COMPARE(service_->sessionCount(), 2);
        // abort() cuts the connection without a closing handshake, as a crashed client would.
        first.socket().abort();
        // The limit of 1000 ms is below the idle timeout of 1500 ms, so the session has to go
        // because of the lost connection and not because it fell silent.
        QTRY_COMPARE_WITH_TIMEOUT(service_->sessionCount(), 1, 1000);
        // The service goes on serving the others.
        QCOMPARE_JSON(second.join("realtime:a", "1", Json::object())["status"], Json("ok"));
    }

    void rejoinLeaveAndStrayMessages() {
        PhoenixTestClient client;
        QVERIFY(client.open(base(), anonKey_));
        QCOMPARE_JSON(client.join("realtime:list", "1", Json::object())["status"], Json("ok"));
        // A second join of the topic closes the first join first.
        QCOMPARE_JSON(client.join("realtime:list", "2", Json::object())["status"], Json("ok"));
        const Json* closed = client.find("realtime:list", "phx_close");
        QVERIFY(closed);
        // The close carries the ref of the join it ends, "1", in both leading places. That lets a
        // client tell it from a close of the join "2" that has just replaced it.
        QCOMPARE(QByteArray::fromStdString(closed->dump()),
                 QByteArray(R"(["1","1","realtime:list","phx_close",{}])"));

        // Pushes under the stale join, or on topics never joined, are not the channel's.
        client.send("1", "3", "realtime:list", "phx_leave", Json::object());
        client.send("9", "4", "realtime:other", "access_token", {{"access_token", "x"}});
        // Ref "3" used the replaced join "1" on a topic that is still joined; ref "4" used a topic
        // without any join. Both must get the same error, and neither may disturb join "2", which
        // the next step leaves normally.
        for (const char* ref : {"3", "4"}) {
            const Json* reply = client.waitFor(ref[0] == '3' ? "realtime:list" : "realtime:other",
                                               "phx_reply", ref);
            QVERIFY(reply);
            QCOMPARE_JSON(
                (*reply)[4],
                Json::parse(R"({"status":"error","response":{"reason":"unmatched topic"}})"));
        }

        client.send("2", "5", "realtime:list", "phx_leave", Json::object());
        QVERIFY(client.waitFor("realtime:list", "phx_reply", "5"));
        // Two closes in total: one from the rejoin above and one from this leave. The reply to the
        // leave may arrive before its close, so the count is polled.
        QTRY_COMPARE(client.all("realtime:list", "phx_close").size(), size_t(2));
        QCOMPARE(QByteArray::fromStdString(client.all("realtime:list", "phx_close")[1].dump()),
                 QByteArray(R"(["2","2","realtime:list","phx_close",{}])"));
    }

    // An empty token means the join sends no access_token at all, so the first two rows fail on
    // the topic alone. The other two use a valid topic and fail on the token.
    void joinsAreRefusedForBadTopicsAndTokens_data() {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a realtime topic") << "room:1" << QByteArray() << "unmatched topic";
        QTest::newRow("no name") << "realtime:" << QByteArray()
                                 << "TopicNameRequired: You must provide a topic name";
        QTest::newRow("expired token")
            << "realtime:x"
            << token(QStringLiteral("authenticated"), QStringLiteral("u"), now() - 30)
            << "InvalidJWTToken: Token has expired 30 seconds ago";
        // Not expired, so the signature is the only thing left to refuse.
        QTest::newRow("foreign token")
            << "realtime:x"
            << Jwt("some-other-secret-of-some-length").sign({{"role", "anon"}, {"exp", now() + 60}})
            << "InvalidJWTToken: Failed to validate JWT signature";
    }

    void joinsAreRefusedForBadTopicsAndTokens() {
        QFETCH(QString, topic);
        QFETCH(QByteArray, token);
        QFETCH(QString, reason);
        PhoenixTestClient client;
        QVERIFY(client.open(base(), anonKey_));
        Json payload = Json::object();
        if (!token.isEmpty())
            payload["access_token"] = token.toStdString();
        const Json reply = client.join(topic.toStdString(), "1", payload);
        QCOMPARE_JSON(reply["status"], Json("error"));
        // Expiry counts whole seconds; one may pass between signing and joining.
        const QString got = QString::fromStdString(reply["response"]["reason"].get<std::string>());
        // A row without " 30 " is left unchanged by the replacement, so for it both comparisons
        // are the same and the reason must match exactly.
        QVERIFY2(got == reason ||
                     got == QString(reason).replace(QStringLiteral(" 30 "), QStringLiteral(" 31 ")),
                 qPrintable(got));
    }

    // Two channels on one socket start with the same short-lived token. One gets a new token and
    // must outlive the old one; the other is left to expire. Afterwards the survivor is ended with
    // a bad token.
    void channelsCloseWhenTheirTokenExpiresOrIsReplacedByABadOne() {
        PhoenixTestClient client;
        QVERIFY(client.open(base(), anonKey_));
        // Longer than the idle timeout: the socket must stay.
        QTimer heartbeat;
        // The timer is declared after the client and so destroyed before it, which keeps the
        // captured reference valid for as long as the timer can fire.
        connect(&heartbeat, &QTimer::timeout, this,
                [&client] { client.send(nullptr, "0", "phoenix", "heartbeat", Json::object()); });
        heartbeat.start(idleMs / 5);
        // Lives for at least two seconds, which leaves room for both joins and the 200 ms wait
        // below before it expires.
        const QByteArray shortLived =
            token(QStringLiteral("authenticated"), QStringLiteral("u-1"), now() + 3);
        QCOMPARE_JSON(client.join("realtime:short", "1",
                                  {{"access_token", shortLived.toStdString()}})["status"],
                      Json("ok"));
        QCOMPARE_JSON(client.join("realtime:swap", "2",
                                  {{"access_token", shortLived.toStdString()}})["status"],
                      Json("ok"));

        // A fresh token for another user keeps the channel; the value in use, opaque keys and
        // null change nothing; none of them is answered.
        const QByteArray longLived =
            token(QStringLiteral("authenticated"), QStringLiteral("u-2"), now() + 3600);
        // In order: a new token, the same token again, a key that is not a JWT, and null. Ending
        // the channel on either of the last two would show up as a system message in the checks
        // below.
        for (const Json& value : {Json(longLived.toStdString()), Json(longLived.toStdString()),
                                  Json("sb_publishable_x"), Json()})
            client.send("2", "3", "realtime:swap", "access_token", {{"access_token", value}});
        // A missing answer can't be waited for, so the test gives the service 200 ms and then
        // looks. This stays well within the life of the token "short" still uses.
        QTest::qWait(200);
        QVERIFY(!client.find("realtime:swap", "phx_reply", "3"));
        QVERIFY(!client.find("realtime:swap", "system"));

        // The other channel's token lapses: a system error, then the close.
        const Json* system = client.waitFor("realtime:short", "system", {}, 8000);
        QVERIFY(system);
        // The message names the join it belongs to, here ref "1".
        QCOMPARE_JSON((*system)[0], Json("1"));
        QCOMPARE_JSON((*system)[4]["extension"], Json("system"));
        QCOMPARE_JSON((*system)[4]["status"], Json("error"));
        // The channel is given without the "realtime:" prefix of its topic.
        QCOMPARE_JSON((*system)[4]["channel"], Json("short"));
        QVERIFY((*system)[4]["message"].get<std::string>().starts_with("Token has expired"));
        QVERIFY(client.waitFor("realtime:short", "phx_close"));
        // "swap" joined with the very token that has just expired, so it is open only because the
        // replacement took over its expiry.
        QVERIFY(!client.find("realtime:swap", "phx_close"));

        // A token that does not verify ends the channel the same way.
        client.send("2", "4", "realtime:swap", "access_token", {{"access_token", "a.b.c"}});
        system = client.waitFor("realtime:swap", "system");
        QVERIFY(system);
        QCOMPARE_JSON((*system)[4]["message"], Json("The token provided is not a valid JWT"));
        QVERIFY(client.waitFor("realtime:swap", "phx_close"));
    }

    // Frames no client sends close their socket, never the process; other sockets go on.
    void hostileFramesCloseTheirSocket_data() {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("closeCode");
        // Depth and size are refused with different close codes, so each row also proves which
        // limit was hit.
        const int deep = int(QWebSocketProtocol::CloseCodePolicyViolated);
        const int big = int(QWebSocketProtocol::CloseCodeTooMuchData);
        for (const bool v2 : {true, false}) {
            const char* version = v2 ? "vsn 2.0.0, " : "vsn 1.0.0, ";
            QTest::addRow("%spayload nested 100,000 deep", version) << v2 << "payload" << deep;
            QTest::addRow("%saccess token nested 100,000 deep", version)
                << v2 << "access_token" << deep;
            QTest::addRow("%sa message of 2 MB", version) << v2 << "size" << big;
        }
    }
    void hostileFramesCloseTheirSocket() {
        QFETCH(bool, v2);
        QFETCH(QString, where);
        QFETCH(int, closeCode);
        PhoenixTestClient bystander;
        PhoenixTestClient attacker(v2);
        QVERIFY(bystander.open(base(), anonKey_));
        QVERIFY(attacker.open(base(), anonKey_));
        // 200,000 bytes in total, roughly a tenth of the oversized message. The brackets are
        // balanced, so the text is valid JSON and its depth is the only unusual thing about it.
        const std::string deep = std::string(100000, '[') + std::string(100000, ']');
        // The nesting is tried both as the payload itself and one level down inside the access
        // token. The third form is flat but holds a string of 2 << 20 = 2,097,152 characters.
        const std::string payload = where == u"payload" ? deep
                                    : where == u"access_token"
                                        ? "{\"access_token\":" + deep + "}"
                                        : "{\"x\":\"" + std::string(2 << 20, 'x') + "\"}";
        // Protocol 2 frames are five-element arrays, protocol 1 frames are objects with named
        // members. The text is put together by hand and sent on the raw socket, so the client's
        // own JSON code never has to handle it.
        const std::string frame =
            v2 ? "[\"1\",\"1\",\"realtime:x\",\"phx_join\"," + payload + "]"
               : "{\"topic\":\"realtime:x\",\"event\":\"phx_join\",\"ref\":\"1\","
                 "\"payload\":" +
                     payload + "}";
        attacker.socket().sendTextMessage(QString::fromStdString(frame));
        QTRY_COMPARE_WITH_TIMEOUT(attacker.socket().state(), QAbstractSocket::UnconnectedState,
                                  10000);
        QCOMPARE(int(attacker.socket().closeCode()), closeCode);
        // Sent only after the other socket has closed, so an answer shows that the service
        // survived it.
        bystander.send(nullptr, "1", "phoenix", "heartbeat", Json::object());
        QVERIFY(bystander.waitFor("phoenix", "phx_reply", "1"));
    }

    // One socket may hold at most 100 channels, each with at most 32 bindings.
    void channelsAndBindingsPerSocketAreCapped() {
        PhoenixTestClient client;
        QVERIFY(client.open(base(), anonKey_));
        // Each channel uses its number as join ref and ref. The joins are sent without waiting for
        // replies, so they reach the service as one burst.
        for (int channel = 0; channel < 100; ++channel) {
            const std::string ref = std::to_string(channel);
            client.send(ref, ref, "realtime:c" + ref, "phx_join", Json::object());
        }
        // The lambda is called inside the macro's expression, so every poll counts again. A count
        // taken beforehand would never change.
        QTRY_COMPARE_WITH_TIMEOUT(
            [&] {
                size_t replies = 0;
                for (int channel = 0; channel < 100; ++channel)
                    replies +=
                        client.find("realtime:c" + std::to_string(channel), "phx_reply") ? 1 : 0;
                return replies;
            }(),
            size_t(100), 10000);
        // The 101st channel. Its refusal must leave the hundred others in place, as the next join
        // relies on "c7" still being held.
        QCOMPARE_JSON(client.join("realtime:one-more", "x", Json::object())["response"]["reason"],
                      Json("ChannelRateLimitReached: Too many channels"));
        // Joining a topic it holds again replaces that channel: still allowed.
        QCOMPARE_JSON(client.join("realtime:c7", "y", Json::object())["status"], Json("ok"));

        PhoenixTestClient binder;
        QVERIFY(binder.open(base(), anonKey_));
        Json bindings = Json::array();
        // 33 bindings, one over the limit. The whole join is refused; it is not cut down to the
        // first 32.
        for (int binding = 0; binding < 33; ++binding)
            bindings.push_back(
                {{"event", "*"}, {"schema", "public"}, {"table", "t" + std::to_string(binding)}});
        const Json reply =
            binder.join("realtime:many", "1", {{"config", {{"postgres_changes", bindings}}}});
        QCOMPARE_JSON(reply["status"], Json("error"));
        QCOMPARE_JSON(reply["response"]["reason"],
                      Json("UnknownErrorOnChannel: more than 32 postgres_changes bindings"));
    }

    void version1SocketsGetObjectFrames() {
        PhoenixTestClient client(false);
        QVERIFY(client.open(base(), anonKey_));
        client.socket().sendTextMessage(
            QStringLiteral(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"5"})"));
        QString raw;
        // Connecting after sending is early enough: the reply can be delivered only once the event
        // loop runs, which first happens in the polling check below.
        connect(&client.socket(), &QWebSocket::textMessageReceived, this,
                [&raw](const QString& text) { raw = text; });
        QTRY_VERIFY(!raw.isEmpty());
        QCOMPARE(raw, QStringLiteral(R"({"topic":"phoenix","event":"phx_reply",)"
                                     R"("payload":{"status":"ok","response":{}},"ref":"5"})"));
    }
};

QTEST_GUILESS_MAIN(TestRealtimeSessions)
#include "test_realtime_sessions.moc"
