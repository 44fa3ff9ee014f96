// The realtime service of a real zestrel-backend, driven by WebSocket clients while rows
// change through /rest/v1: two members of one family and a stranger who asks for that family.

#include "backend_process.h"
#include "db/pg_connection.h"
#include "phoenix_test_client.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

using namespace zestrel::backend;
using namespace zestrel::testing;

namespace {

// The token goes into REST headers and join payloads and decides what its holder may see. The id
// is what the server reports in created_by.
struct Person {
    QByteArray token;
    QString id;
};

const QString table = QStringLiteral("shopping_list_items");

} // namespace

// Qt Test runs the private slots in the order they are declared, all against the one server
// started in initTestCase(). Rows written by one test stay for the next, so the tests that count
// events open new clients, whose frame lists start empty.
class TestRealtimeBackend : public QObject {
    Q_OBJECT

    BackendProcess backend_;
    // Set once in initTestCase(). The owner and the member share familyId_, and the stranger has
    // strangersFamilyId_. This holds until the last test, which puts the owner into both families.
    Person owner_;
    Person member_;
    Person stranger_;
    QString familyId_;
    QString strangersFamilyId_;

    // A failed sign-up does not stop here: missing JSON fields read as empty strings, and
    // initTestCase() checks the tokens for that.
    Person signUp(const QString& name) {
        const auto result =
            httpRequest("POST", backend_.url() + QStringLiteral("/auth/v1/signup"),
                        {{"apikey", backend_.anonKey()}, {"Content-Type", "application/json"}},
                        QJsonDocument(QJsonObject{{"email", name + QStringLiteral("@example.org")},
                                                  {"password", "geheim123"}})
                            .toJson());
        const QJsonObject session = result.json().object();
        return {session[QStringLiteral("access_token")].toString().toUtf8(),
                session[QStringLiteral("user")][QStringLiteral("id")].toString()};
    }

    // The apikey is the same for all callers, while the bearer token says on whose behalf the
    // request runs. The Prefer header asks for the affected rows in the answer, which addItem()
    // needs to learn the new id.
    HttpResult rest(const Person& who, const QByteArray& method, const QString& path,
                    const QByteArray& body = {}) {
        return httpRequest(method, backend_.url() + QStringLiteral("/rest/v1") + path,
                           {{"apikey", backend_.anonKey()},
                            {"Authorization", "Bearer " + who.token},
                            {"Content-Type", "application/json"},
                            {"Prefer", "return=representation"}},
                           body);
    }

    // The functions called here answer with one JSON string, so dropping the quotes leaves the
    // bare text. An error body comes back the same way, stripped of its quotes, so callers have to
    // check what they got.
    QString rpcText(const Person& who, const QString& function, const QJsonObject& args) {
        return rest(who, "POST", QStringLiteral("/rpc/") + function, QJsonDocument(args).toJson())
            .body.replace('"', "");
    }

    // Adds an item to the list through REST and returns its id.
    QString addItem(const Person& who, const QString& familyId, const QString& text) {
        const auto created =
            rest(who, "POST", QStringLiteral("/") + table,
                 QJsonDocument(QJsonObject{{"family_id", familyId}, {"text", text}}).toJson());
        // If the insert was refused, the answer is no array of rows and the id comes out empty.
        return created.json().array().first().toObject()[QStringLiteral("id")].toString();
    }

    // Builds a join payload with a single binding; the innermost extra braces make
    // postgres_changes a list of one object. The filter may name a family the token's user does
    // not belong to, which is how the stranger's joins are made.
    Json feedJoin(const Person& who, const QString& familyId, const char* event = "*") {
        return {{"config",
                 {{"broadcast", {{"ack", false}, {"self", false}}},
                  {"postgres_changes",
                   {{{"event", event},
                     {"schema", "public"},
                     {"table", table.toStdString()},
                     {"filter", ("family_id=eq." + familyId).toStdString()}}}}}},
                {"access_token", who.token.toStdString()}};
    }

    // Joins a channel on the family's list and waits until the database side is ready.
    bool follow(PhoenixTestClient& client, const std::string& topic, const Person& who,
                const QString& familyId, const std::string& ref = "1") {
        // The "ok" reply and the system message are separate frames, and both must be good. Use a
        // topic once per client: waitFor() gives the oldest match, so a second call on the same
        // topic would be satisfied by the first call's system message.
        if (client.join(topic, ref, feedJoin(who, familyId))["status"] != "ok")
            return false;
        const Json* system = client.waitFor(topic, "system");
        return system && (*system)[4]["status"] == "ok";
    }

    // The server's own PostgreSQL as its superuser; the cluster lives in the data folder.
    std::unique_ptr<PgConnection> superuser() const {
        // Gives null when there is no connection string, so callers check the pointer before using
        // it. Each call makes a new connection, owned by the caller.
        const QByteArray conninfo = backend_.superuserConninfo();
        return conninfo.isEmpty() ? nullptr : std::make_unique<PgConnection>(conninfo);
    }

private slots:
    void initTestCase() {
        QVERIFY2(backend_.start(), qPrintable(backend_.error()));
        owner_ = signUp(QStringLiteral("olga"));
        member_ = signUp(QStringLiteral("max"));
        stranger_ = signUp(QStringLiteral("fremd"));
        QVERIFY(!owner_.token.isEmpty() && !member_.token.isEmpty() && !stranger_.token.isEmpty());
        // The order matters: the owner creates the family, reads its invite code, and the member
        // joins with that code. The join function returns the id of the family joined, so
        // comparing it with familyId_ checks the whole chain.
        familyId_ = rpcText(owner_, QStringLiteral("create_family"), {{"family_name", "Familie"}});
        const auto family =
            rest(owner_, "GET", QStringLiteral("/families?select=invite_code&id=eq.") + familyId_);
        const QString code =
            family.json().array().first().toObject()[QStringLiteral("invite_code")].toString();
        QCOMPARE(rpcText(member_, QStringLiteral("join_family_by_code"), {{"code", code}}),
                 familyId_);
        strangersFamilyId_ =
            rpcText(stranger_, QStringLiteral("create_family"), {{"family_name", "Andere"}});
        // A UUID as text has 32 hex digits and 4 hyphens, 36 characters. As rpcText() also passes
        // error texts on, the length tells an id from a message.
        QCOMPARE(strangersFamilyId_.size(), 36);
    }

    void cleanupTestCase() {
        // A clean exit also means no sanitizer report from the server.
        QVERIFY2(backend_.stop(), qPrintable(backend_.output()));
    }

    // Each row runs the test below once with that protocol version. The flag picks the frame
    // format sent and whether a join_ref is expected back.
    void joinReplyAndSystemMessage_data() {
        QTest::addColumn<bool>("v2");
        QTest::newRow("vsn 2.0.0") << true;
        QTest::newRow("vsn 1.0.0") << false;
    }

    void joinReplyAndSystemMessage() {
        QFETCH(bool, v2);
        PhoenixTestClient client(v2);
        QVERIFY(client.open(backend_.url(), backend_.anonKey()));
        // The heartbeat belongs to no channel, hence the null join_ref. Its reply shows that the
        // connection answers before any join is tried.
        client.send(nullptr, "1", "phoenix", "heartbeat", Json::object());
        QVERIFY(client.waitFor("phoenix", "phx_reply", "1"));

        const std::string topic =
            "realtime:public:shopping_list_items:family_id=eq." + familyId_.toStdString();
        // Two bindings of different shape: the first has a filter, the second has none and asks
        // for inserts alone. The reply must keep them in this order.
        const Json join = {
            {"config",
             {{"postgres_changes",
               {{{"event", "*"},
                 {"schema", "public"},
                 {"table", table.toStdString()},
                 {"filter", ("family_id=eq." + familyId_).toStdString()}},
                {{"event", "INSERT"}, {"schema", "public"}, {"table", "recipes"}}}}}},
            {"access_token", member_.token.toStdString()},
            {"version", "realtime-js/2.109.0"}};
        const Json reply = client.join(topic, "6", join);
        QCOMPARE_JSON(reply["status"], Json("ok"));
        const Json bindings = reply["response"]["postgres_changes"];
        QCOMPARE(bindings.size(), size_t(2));
        for (size_t i = 0; i < 2; ++i) {
            // With the server's id taken out of the copy, the rest must equal the requested
            // binding exactly. For the second one this also means that no filter may be added.
            Json echoed = bindings[i];
            QVERIFY(echoed["id"].is_number_integer() && echoed["id"].get<qint64>() > 0);
            echoed.erase("id");
            QCOMPARE_JSON(echoed, join["config"]["postgres_changes"][i]);
        }
        // Change events name their bindings by id, so two bindings of one channel must be
        // distinguishable.
        QVERIFY(bindings[0]["id"] != bindings[1]["id"]);

        const Json* system = client.waitFor(topic, "system");
        QVERIFY(system);
        QCOMPARE_JSON((*system)[0], Json(v2 ? Json("6") : Json())); // 1.0.0 frames have no join_ref
        // The ref is null because the server sends this message on its own account and not as the
        // answer to a request.
        QCOMPARE_JSON((*system)[1], Json());
        // "realtime:" is 9 characters long, so substr(9) leaves the topic from "public:" onwards,
        // which is how the channel is named in the message.
        const Json subscribed = {{"extension", "postgres_changes"},
                                 {"status", "ok"},
                                 {"message", "Subscribed to PostgreSQL"},
                                 {"channel", topic.substr(9)}};
        QCOMPARE_JSON((*system)[4], subscribed);
    }

    // Each row is a table, a filter and the exact message expected. An empty filter stands for a
    // binding without one.
    void unservableBindingsGetASystemError_data() {
        QTest::addColumn<QString>("tableName");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("message");
        QTest::newRow("table outside the publication")
            << "families"
            << ""
            << "Unable to subscribe to changes with given parameters. Please check Realtime is "
               "enabled for the given connect parameters: [event: *, schema: public, table: "
               "families, filters: []]";
        QTest::newRow("unknown column") << table << "colour=eq.red"
                                        << "Error parsing `filter` params: column \"colour\" does "
                                           "not exist in public.shopping_list_items";
        // The column exists here, but the value cannot be converted to its type, so the message is
        // about the uuid syntax and not about the column.
        QTest::newRow("value of the wrong type")
            << table << "family_id=eq.abc"
            << "Error parsing `filter` params: invalid input syntax for type uuid: \"abc\"";
        QTest::newRow("unsupported operator")
            << table << "is_checked=neq.true"
            << "Error parsing `filter` params: operator \"neq\" is not supported, only eq";
    }

    void unservableBindingsGetASystemError() {
        QFETCH(QString, tableName);
        QFETCH(QString, filter);
        QFETCH(QString, message);
        PhoenixTestClient client;
        QVERIFY(client.open(backend_.url(), backend_.anonKey()));
        Json binding = {{"event", "*"}, {"schema", "public"}, {"table", tableName.toStdString()}};
        // Without a filter the key is left out altogether, rather than sent as an empty string.
        if (!filter.isEmpty())
            binding["filter"] = filter.toStdString();
        const Json reply =
            client.join("realtime:bad", "1", {{"config", {{"postgres_changes", {binding}}}}});
        // The join itself succeeds even though the binding cannot be served. The failure is told
        // in the system message, so a client that looks at the reply alone would miss it.
        QCOMPARE_JSON(reply["status"], Json("ok"));
        const Json* system = client.waitFor("realtime:bad", "system");
        QVERIFY(system);
        QCOMPARE_JSON((*system)[4]["status"], Json("error"));
        QCOMPARE_JSON((*system)[4]["extension"], Json("postgres_changes"));
        QCOMPARE(QString::fromStdString((*system)[4]["message"].get<std::string>()), message);
    }

    // Insert, update and delete by the owner reach the member's channel filtered on the
    // family, with the binding's id; the stranger asking for the same family gets nothing.
    void familyChangesReachMembersOnly() {
        PhoenixTestClient member;
        PhoenixTestClient stranger;
        QVERIFY(member.open(backend_.url(), backend_.anonKey()));
        QVERIFY(stranger.open(backend_.url(), backend_.anonKey()));
        const std::string topic = "realtime:list";
        // All channels must be ready before the first write, since the counts below rely on each
        // change being seen.
        QVERIFY(follow(member, topic, member_, familyId_));
        // The stranger's join on the foreign family is accepted like any other. What keeps the
        // rows away is the check made for each change, and the zero count at the end tests it.
        QVERIFY(follow(stranger, topic, stranger_, familyId_));
        PhoenixTestClient strangersOwn; // the stranger's own family still reaches them
        QVERIFY(strangersOwn.open(backend_.url(), backend_.anonKey()));
        QVERIFY(follow(strangersOwn, topic, stranger_, strangersFamilyId_));
        // follow() has already waited for the reply, so find() has it at hand. The id is compared
        // with the "ids" of each event below.
        const Json bindingId =
            (*member.find(topic, "phx_reply", "1"))[4]["response"]["postgres_changes"][0]["id"];

        // This row belongs to the other family and is written first. If it leaked into the
        // member's channel, it would come as a fourth event ahead of the three expected ones.
        addItem(stranger_, strangersFamilyId_, QStringLiteral("Fremdes"));
        const QString id = addItem(owner_, familyId_, QStringLiteral("Milch"));
        QCOMPARE(rest(member_, "PATCH", QStringLiteral("/%1?id=eq.%2").arg(table, id),
                      R"({"is_checked":true})")
                     .status,
                 200);
        QCOMPARE(rest(owner_, "DELETE", QStringLiteral("/%1?id=eq.%2").arg(table, id)).status, 200);

        // Insert, update and delete make three events, and the indexes 0, 1 and 2 below rely on
        // them arriving in the order of the writes.
        QTRY_COMPARE_WITH_TIMEOUT(member.all(topic, "postgres_changes").size(), size_t(3), 10000);
        const auto events = member.all(topic, "postgres_changes");
        // Demands UTC with exactly three digits of milliseconds, anchored at both ends so that
        // neither an offset nor further digits pass.
        const QRegularExpression timestamp(
            QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"));
        for (const Json& frame : events) {
            // Changes are pushed by the server, so both join_ref and ref are null. The channel is
            // told by the topic, and the binding by "ids".
            QCOMPARE_JSON(frame[0], Json());
            QCOMPARE_JSON(frame[1], Json());
            const Json& payload = frame[4];
            QCOMPARE_JSON(payload["ids"], Json::array({bindingId}));
            QCOMPARE_JSON(payload["data"]["schema"], Json("public"));
            QCOMPARE_JSON(payload["data"]["table"], Json(table.toStdString()));
            QVERIFY(timestamp
                        .match(QString::fromStdString(
                            payload["data"]["commit_timestamp"].get<std::string>()))
                        .hasMatch());
            QCOMPARE_JSON(payload["data"]["errors"], Json());
            QCOMPARE_JSON(payload["data"]["columns"][0],
                          Json::parse(R"({"name":"id","type":"uuid"})"));
        }
        const Json& inserted = events[0][4]["data"];
        QCOMPARE_JSON(inserted["type"], Json("INSERT"));
        QCOMPARE_JSON(inserted["record"]["text"], Json("Milch"));
        QCOMPARE_JSON(inserted["record"]["is_checked"], Json(false));
        QCOMPARE_JSON(inserted["record"]["created_by"], Json(owner_.id.toStdString()));
        QVERIFY(!inserted.contains("old_record"));
        const Json& updated = events[1][4]["data"];
        QCOMPARE_JSON(updated["type"], Json("UPDATE"));
        QCOMPARE_JSON(updated["record"]["is_checked"], Json(true));
        // The old record holds the value from before the change, and also columns that did not
        // change, such as family_id.
        QCOMPARE_JSON(updated["old_record"]["is_checked"], Json(false));
        QCOMPARE_JSON(updated["old_record"]["family_id"], Json(familyId_.toStdString()));
        const Json& deleted = events[2][4]["data"];
        QCOMPARE_JSON(deleted["type"], Json("DELETE"));
        // A delete shows just the key of the row, even to a member. It still reaches this channel,
        // which is filtered on family_id, although that column is not in the payload.
        QCOMPARE_JSON(deleted["old_record"], Json({{"id", id.toStdString()}}));
        QVERIFY(!deleted.contains("record"));

        // The stranger's own channel gets its single row. This shows that the zero below comes
        // from the family asked for and not from the user being cut off altogether.
        QTRY_COMPARE(strangersOwn.all(topic, "postgres_changes").size(), size_t(1));
        // That nothing arrives cannot be waited for, so a late or surplus frame gets 300 ms to
        // turn up before the final counts.
        QTest::qWait(300);
        QCOMPARE(stranger.all(topic, "postgres_changes").size(), size_t(0));
        QCOMPARE(member.all(topic, "postgres_changes").size(), size_t(3));
    }

    // After a swap, deliveries follow the rules of the token's user; after a leave, none come.
    void tokenSwapAndLeave() {
        PhoenixTestClient witness; // receives every change of the family, to know when to look
        PhoenixTestClient client;
        QVERIFY(witness.open(backend_.url(), backend_.anonKey()));
        QVERIFY(client.open(backend_.url(), backend_.anonKey()));
        const std::string topic = "realtime:swap";
        QVERIFY(follow(witness, topic, member_, familyId_));
        // Joined with ref "3", which is therefore the join_ref of the messages sent on this
        // channel further down.
        QVERIFY(follow(client, topic, stranger_, familyId_, "3"));

        // Counts the changes made so far. The witness keeps its frames, so its total must go 1, 2,
        // 3, 4 over the four calls of change().
        int seen = 0;
        const auto change = [&](const QString& text) {
            addItem(owner_, familyId_, text);
            ++seen;
            return QTest::qWaitFor(
                [&] { return witness.all(topic, "postgres_changes").size() == size_t(seen); },
                10000);
        };
        // What the client holds once the frames of the witnessed change had time to arrive.
        const auto received = [&](size_t expected) {
            // The first wait ends as soon as the expected number is there; the fixed pause then
            // lets surplus frames show up. With 0 expected, the first wait ends at once and the
            // pause does all the work.
            const auto count = [&] { return client.all(topic, "postgres_changes").size(); };
            (void)QTest::qWaitFor([&] { return count() >= expected; }, 5000);
            QTest::qWait(300);
            return count();
        };
        QVERIFY(change(QStringLiteral("vor dem Wechsel")));
        QCOMPARE(received(0), size_t(0));

        client.send("3", "4", topic, "access_token",
                    {{"access_token", member_.token.toStdString()}});
        // The total becomes 1 and not 2: the row added before the swap is not delivered
        // afterwards, and the text check makes sure that the one received is the new row.
        QVERIFY(change(QStringLiteral("als Mitglied")));
        QCOMPARE(received(1), size_t(1));
        QCOMPARE_JSON(client.all(topic, "postgres_changes")[0][4]["data"]["record"]["text"],
                      Json("als Mitglied"));

        client.send("3", "5", topic, "access_token",
                    {{"access_token", stranger_.token.toStdString()}});
        // Back with the stranger's token the total stays at 1, although the channel was never left
        // and its filter is unchanged.
        QVERIFY(change(QStringLiteral("wieder fremd")));
        QCOMPARE(received(1), size_t(1));

        // The member's token is put back before leaving. Otherwise the silence afterwards could
        // come from the stranger's missing rights and would prove nothing about the leave.
        client.send("3", "6", topic, "access_token",
                    {{"access_token", member_.token.toStdString()}});
        client.send("3", "7", topic, "phx_leave", Json::object());
        const Json* reply = client.waitFor(topic, "phx_reply", "7");
        QVERIFY(reply);
        QCOMPARE_JSON((*reply)[4], Json::parse(R"({"status":"ok","response":{}})"));
        // Leaving gives two frames: the reply to ref "7" and a phx_close for the channel.
        QVERIFY(client.waitFor(topic, "phx_close"));
        QVERIFY(change(QStringLiteral("nach dem Verlassen")));
        QCOMPARE(received(1), size_t(1));
    }

    // The <key> mark is replaced by the real key in the test, so that this row gets past the key
    // check and fails on the protocol version.
    void upgradesAreRefusedWithoutAGoodKey_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("no key") << "vsn=2.0.0" << 401
                                << R"({"message":"No API key found in request"})";
        QTest::newRow("not a key")
            << "apikey=abc&vsn=2.0.0" << 401 << R"({"message":"Invalid API key"})";
        QTest::newRow("unknown protocol version")
            << "apikey=<key>&vsn=9.9.9" << 400
            << R"({"error":"Unsupported protocol version: 9.9.9"})";
    }

    void upgradesAreRefusedWithoutAGoodKey() {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, body);
        query.replace(QStringLiteral("<key>"), QString::fromLatin1(backend_.anonKey()));
        // The request is written by hand over plain TCP, so that the status line and body of the
        // refusal can be compared directly.
        QTcpSocket socket;
        const QUrl base(backend_.url());
        socket.connectToHost(base.host(), quint16(base.port()));
        QVERIFY(socket.waitForConnected(5000));
        // The headers form a complete upgrade request, so the rows differ in nothing but the
        // query.
        socket.write("GET /realtime/v1/websocket?" + query.toLatin1() +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\n"
                     "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        QByteArray response;
        // The response may come in pieces, so each evaluation appends what is new. The macro can
        // evaluate its expression again after success, which does no harm because readAll() hands
        // out each byte once. The body ends the response, so its arrival means that the status
        // line is there too.
        QTRY_VERIFY_WITH_TIMEOUT((response += socket.readAll()).endsWith(body.toLatin1()), 5000);
        QVERIFY2(response.startsWith("HTTP/1.1 " + QByteArray::number(status)),
                 response.constData());
    }

    // The capture and the row-rule checks lose their connections: changes made meanwhile and
    // afterwards still arrive.
    void survivesLostDatabaseConnections() {
        PhoenixTestClient member;
        QVERIFY(member.open(backend_.url(), backend_.anonKey()));
        const std::string topic = "realtime:again";
        QVERIFY(follow(member, topic, member_, familyId_));
        const auto db = superuser();
        QVERIFY(db);
        // Ends the sessions whose application name starts with "realtime-" and counts them. The
        // superuser connection used here has to carry another name, as it is needed again below.
        const PgResult killed =
            db->exec("select count(*) from (select pg_terminate_backend(pid) from pg_stat_activity "
                     "where application_name like 'realtime-%') t");
        // At least two sessions must have been ended, one for the capture and one for the row-rule
        // checks. With fewer, the test would pass without having cut both.
        QVERIFY2(killed.value(0, 0).toInt() >= 2, killed.value(0, 0).constData());

        addItem(owner_, familyId_, QStringLiteral("während der Pause"));
        // The longer limit of 15 seconds leaves time to reconnect. The count must be exactly 1, so
        // a change sent twice after the reconnect can fail the test as well.
        QTRY_COMPARE_WITH_TIMEOUT(member.all(topic, "postgres_changes").size(), size_t(1), 15000);
        addItem(owner_, familyId_, QStringLiteral("danach"));
        QTRY_COMPARE_WITH_TIMEOUT(member.all(topic, "postgres_changes").size(), size_t(2), 15000);
        const auto events = member.all(topic, "postgres_changes");
        QCOMPARE_JSON(events[0][4]["data"]["record"]["text"], Json("während der Pause"));
        QCOMPARE_JSON(events[1][4]["data"]["record"]["text"], Json("danach"));
        // After the recovery there must be one capture session again, not a second one beside it.
        QCOMPARE(db->exec("select count(*) from pg_stat_activity "
                          "where application_name = 'realtime-capture'")
                     .value(0, 0),
                 QByteArray("1"));
    }

    // The join is acknowledged once its bindings are active: a change committed right after
    // the acknowledgement arrives, so "subscribe, then fetch" loses nothing.
    void changesRightAfterTheJoinIsAcknowledgedArrive() {
        // The gap between acknowledgement and first write is a matter of timing, so five rounds
        // give a lost change more chances to show. Each has its own client and topic, so a frame
        // from an earlier round cannot satisfy the wait.
        for (int round = 0; round < 5; ++round) {
            PhoenixTestClient member;
            QVERIFY(member.open(backend_.url(), backend_.anonKey()));
            const std::string topic = "realtime:right-after-" + std::to_string(round);
            // Calls join() directly instead of follow(), which would also wait for the system
            // message and so hide the gap tested here.
            QCOMPARE_JSON(member.join(topic, "1", feedJoin(member_, familyId_))["status"],
                          Json("ok"));
            const QString text = QStringLiteral("gleich danach %1").arg(round);
            addItem(owner_, familyId_, text);
            const Json* change = member.waitFor(topic, "postgres_changes");
            QVERIFY2(change, "a change right after the acknowledged join was lost");
            QCOMPARE_JSON((*change)[4]["data"]["record"]["text"], Json(text.toStdString()));
        }
    }

    // Signing out ends the session's access at once: REST, storage and realtime refuse its
    // token and close its channels; the user's other sessions go on.
    void signingOutEndsTheSessionEverywhere() {
        // Opens a second session for the member's account, with the address and password that
        // signUp() used for it.
        const auto signIn = httpRequest(
            "POST", backend_.url() + QStringLiteral("/auth/v1/token?grant_type=password"),
            {{"apikey", backend_.anonKey()}, {"Content-Type", "application/json"}},
            R"({"email":"max@example.org","password":"geheim123"})");
        QCOMPARE(signIn.status, 200);
        // The same user id as member_ but another token, so any difference between the two later
        // comes from the session and not from the user.
        const Person device{signIn.json()["access_token"].toString().toUtf8(), member_.id};

        PhoenixTestClient signedIn;
        PhoenixTestClient otherSession;
        QVERIFY(signedIn.open(backend_.url(), backend_.anonKey()));
        QVERIFY(otherSession.open(backend_.url(), backend_.anonKey()));
        QVERIFY(follow(signedIn, "realtime:device", device, familyId_));
        QVERIFY(follow(otherSession, "realtime:device", member_, familyId_));
        // The token works at this point, which ties the 401 below to the sign-out.
        QCOMPARE(rest(device, "GET", QStringLiteral("/families?select=id")).status, 200);

        // With scope=local the sign-out ends the session of this token alone; the member's first
        // session has to outlive it.
        const auto signOut = httpRequest(
            "POST", backend_.url() + QStringLiteral("/auth/v1/logout?scope=local"),
            {{"apikey", backend_.anonKey()}, {"Authorization", "Bearer " + device.token}});
        QCOMPARE(signOut.status, 204);

        const auto read = rest(device, "GET", QStringLiteral("/families?select=id"));
        QCOMPARE(read.status, 401);
        QCOMPARE(read.json()["code"].toString(), QStringLiteral("PGRST301"));
        const auto storage = httpRequest(
            "POST",
            backend_.url() + QStringLiteral("/storage/v1/object/sign/recipe-photos/") + familyId_ +
                QStringLiteral("/r/photo.jpg"),
            {{"Authorization", "Bearer " + device.token}, {"Content-Type", "application/json"}},
            R"({"expiresIn":60})");
        // Storage is checked by the statusCode in its JSON body, which is a string, whereas REST
        // is checked by its HTTP status.
        QCOMPARE(storage.json()["statusCode"].toString(), QStringLiteral("403"));

        const Json* closed = signedIn.waitFor("realtime:device", "phx_close");
        QVERIFY2(closed, "the signed-out session's channel stays open");
        // The channel already has an "ok" system message from follow(). waitFor() would return
        // that oldest one, so the last of the list is looked at instead.
        const auto system = signedIn.all("realtime:device", "system");
        QCOMPARE_JSON(system.back()[4]["status"], Json("error"));
        // A new join with the ended session's token is refused.
        QCOMPARE_JSON(signedIn.join("realtime:again", "7", feedJoin(device, familyId_))["status"],
                      Json("error"));

        // The other session's channel had no changes before, so the first one to arrive is the
        // proof that it is still served.
        addItem(owner_, familyId_, QStringLiteral("nach dem Abmelden"));
        QVERIFY(otherSession.waitFor("realtime:device", "postgres_changes"));
        QCOMPARE(rest(member_, "GET", QStringLiteral("/families?select=id")).status, 200);
    }

    // Clients that vanish take their channels with them; everybody else is still served.
    void vanishedClientsLeaveTheServiceWorking() {
        // Held by pointer because a client cannot be moved: its socket is a QObject and its
        // receiving lambda holds the client's own address.
        std::vector<std::unique_ptr<PhoenixTestClient>> gone;
        for (int i = 0; i < 5; ++i) {
            gone.push_back(std::make_unique<PhoenixTestClient>());
            QVERIFY(gone.back()->open(backend_.url(), backend_.anonKey()));
            QVERIFY(follow(*gone.back(), "realtime:gone", member_, familyId_));
        }
        // abort() drops the connection at once, without a phx_leave or a closing handshake, so the
        // server has to notice the loss by itself.
        for (auto& client : gone)
            client->socket().abort();
        gone.clear();

        // Uses the same topic and user as the lost clients, so leftovers of their channels would
        // be in its way.
        PhoenixTestClient survivor;
        QVERIFY(survivor.open(backend_.url(), backend_.anonKey()));
        QVERIFY(follow(survivor, "realtime:gone", member_, familyId_));
        addItem(owner_, familyId_, QStringLiteral("nach dem Abbruch"));
        QVERIFY(survivor.waitFor("realtime:gone", "postgres_changes"));
    }

    // A row moved from the owner's family into the stranger's: the stranger, who could never
    // read it where it was, learns only its key from before; a member of both sees it all.
    // (Last: the owner joins the stranger's family here.)
    void aRowMovedInShowsOnlyItsKeyFromBefore() {
        const auto family =
            rest(stranger_, "GET",
                 QStringLiteral("/families?select=invite_code&id=eq.") + strangersFamilyId_);
        const QString code =
            family.json().array().first().toObject()[QStringLiteral("invite_code")].toString();
        // From here on the owner belongs to both families, which lets one request move a row and
        // makes the owner the follower who may read its old state.
        QCOMPARE(rpcText(owner_, QStringLiteral("join_family_by_code"), {{"code", code}}),
                 strangersFamilyId_);

        PhoenixTestClient stranger;
        PhoenixTestClient both;
        QVERIFY(stranger.open(backend_.url(), backend_.anonKey()));
        QVERIFY(both.open(backend_.url(), backend_.anonKey()));
        // Both channels filter on the family the row is moved into. The insert into the old family
        // therefore does not match, and the first change each of them gets is the update.
        QVERIFY(follow(stranger, "realtime:moved", stranger_, strangersFamilyId_));
        QVERIFY(follow(both, "realtime:moved", owner_, strangersFamilyId_));

        const QString id = addItem(owner_, familyId_, QStringLiteral("Geheimes Rezept"));
        // Family and text change in one request, so the old text exists nowhere but in the row's
        // state before the move, and its presence in old_record is unmistakable.
        QCOMPARE(rest(owner_, "PATCH", QStringLiteral("/%1?id=eq.%2").arg(table, id),
                      QJsonDocument(QJsonObject{{"family_id", strangersFamilyId_},
                                                {"text", QStringLiteral("Zutat")}})
                          .toJson())
                     .status,
                 200);

        const Json* seenByStranger = stranger.waitFor("realtime:moved", "postgres_changes");
        const Json* seenByBoth = both.waitFor("realtime:moved", "postgres_changes");
        QVERIFY(seenByStranger && seenByBoth);
        QCOMPARE_JSON((*seenByStranger)[4]["data"]["type"], Json("UPDATE"));
        QCOMPARE_JSON((*seenByStranger)[4]["data"]["record"]["text"], Json("Zutat"));
        // The whole old_record is compared, so any further column, such as the old text or
        // family_id, fails the test.
        QCOMPARE_JSON((*seenByStranger)[4]["data"]["old_record"], Json({{"id", id.toStdString()}}));
        QCOMPARE_JSON((*seenByBoth)[4]["data"]["old_record"]["text"], Json("Geheimes Rezept"));
        QCOMPARE_JSON((*seenByBoth)[4]["data"]["old_record"]["family_id"],
                      Json(familyId_.toStdString()));
    }
};

// Runs the tests with a QCoreApplication, which gives the sockets their event loop without needing
// a display. The moc file is included after it because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestRealtimeBackend)
#include "test_realtime_backend.moc"
