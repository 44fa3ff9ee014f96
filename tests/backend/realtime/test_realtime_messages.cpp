// The realtime service's message shapes, without a socket or a database: Phoenix frames,
// join bindings and filters, channel tokens, and what a change looks like to a subscriber.

#include "core/jwt.h"
#include "json_compare.h"
#include "realtime/binding_request.h"
#include "realtime/change_payload.h"
#include "realtime/channel_token.h"
#include "realtime/phoenix_message.h"
#include "realtime/subscription.h"

#include <QJsonObject>
#include <QTest>

using namespace zestrel::backend;

namespace {

// Tokens are signed with an exp relative to this fixed second, and verifyChannelToken receives the
// same value as the current time. Expiry results, down to the seconds in the message, therefore
// don't depend on the machine's clock.
constexpr qint64 now = 1'700'000'000;
const QByteArray secret = "realtime-test-secret-with-enough-length";

Json json(const char* text) {
    return Json::parse(text);
}

// A table shaped like the app's live lists: key, family, title, and a column the
// authenticated role may not read.
std::shared_ptr<TableInfo> listTable(char replicaIdentity, bool rowSecurity) {
    // With 'f' every column belongs to the replica identity, with 'd' only the key column does,
    // and any other character marks none. The row security flag is stored as given.
    auto table = std::make_shared<TableInfo>();
    table->schema = "public";
    table->table = "items";
    table->rowSecurity = rowSecurity;
    const auto column = [&](std::string name, std::string type, bool key) {
        const bool identity = replicaIdentity == 'f' || (replicaIdentity == 'd' && key);
        table->columns.push_back({std::move(name), std::move(type), {}, key, identity});
    };
    // The order of these calls fixes the column positions: id 0, family_id 1, title 2, note 3. The
    // role lists below and filterColumn in matchesBindings refer to columns by these numbers, so a
    // column inserted in the middle would shift them all.
    column("id", "uuid", true);
    column("family_id", "uuid", false);
    column("title", "text", false);
    column("note", "text", false);
    // Position 3, note, is left out here, so its value in rowA and rowB must not show up in
    // anything built for this role. Only service_role lists it.
    table->roles["authenticated"].columns = {0, 1, 2};
    table->roles["service_role"].columns = {0, 1, 2, 3};
    return table;
}

// Schema and table name are those of listTable. A side that does not exist, such as the old row of
// an insert, is passed as a null Json.
CapturedChange change(ChangeKind kind, Json newRow, Json oldRow) {
    CapturedChange c;
    c.schema = "public";
    c.table = "items";
    c.kind = kind;
    c.commitTimestamp = "2026-01-01T10:00:00.123Z";
    c.newRow = std::move(newRow);
    c.oldRow = std::move(oldRow);
    return c;
}

// The two rows differ only in family_id. An update from rowA to rowB is thus the same item moving
// between families, and the family seen in a result tells which row it was taken from.
const char* rowA = R"({"id":"i-1","family_id":"fam-a","title":"Milch","note":"geheim"})";
const char* rowB = R"({"id":"i-1","family_id":"fam-b","title":"Milch","note":"geheim"})";

} // namespace

// Qt Test runs a slot ending in _data first, then calls the slot of the same name once for each
// row it added. Slots without such a partner run once. The name and type in each QFETCH must match
// an addColumn in the partner slot.
class TestRealtimeMessages : public QObject {
    Q_OBJECT

private slots:
    // The expected text is written in the array form for both protocol versions, so one comparison
    // serves v1 and v2 rows alike.
    void decodesFrames_data() {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>(
            "expected"); // [join_ref, ref, topic, event, payload]; empty: refused

        QTest::newRow("v2 join") << true
                                 << QByteArray(R"(["6","6","realtime:x","phx_join",{"a":1}])")
                                 << QByteArray(R"(["6","6","realtime:x","phx_join",{"a":1}])");
        QTest::newRow("v2 heartbeat without join ref")
            << true << QByteArray(R"([null,"7","phoenix","heartbeat",{}])")
            << QByteArray(R"([null,"7","phoenix","heartbeat",{}])");
        QTest::newRow("v1 with join_ref")
            << false
            << QByteArray(R"({"topic":"realtime:x","event":"phx_join",)"
                          R"("payload":{},"ref":"3","join_ref":"3"})")
            << QByteArray(R"(["3","3","realtime:x","phx_join",{}])");
        // In v1 an absent join_ref decodes to null and an absent payload to an empty object.
        QTest::newRow("v1 without join_ref or payload")
            << false << QByteArray(R"({"topic":"phoenix","event":"heartbeat","ref":"1"})")
            << QByteArray(R"([null,"1","phoenix","heartbeat",{}])");
        // This row and the next give each version the other's frame shape: the decoder goes by the
        // version it is told and does not detect the shape itself.
        QTest::newRow("v2 object refused")
            << true << QByteArray(R"({"topic":"phoenix","event":"heartbeat","ref":"1"})")
            << QByteArray();
        QTest::newRow("v1 array refused")
            << false << QByteArray(R"([null,"7","phoenix","heartbeat",{}])") << QByteArray();
        // The payload is missing here. Unlike v1, where it may be left out, the v2 array is
        // refused when it is one element short.
        QTest::newRow("four elements")
            << true << QByteArray(R"([null,"7","phoenix","heartbeat"])") << QByteArray();
        QTest::newRow("topic not text")
            << true << QByteArray(R"([null,"7",5,"heartbeat",{}])") << QByteArray();
        // A ref may be text or null, as the accepted rows show, but no structured value.
        QTest::newRow("ref an object")
            << true << QByteArray(R"([null,{},"phoenix","heartbeat",{}])") << QByteArray();
        // Broken JSON has to surface as PhoenixFrameError too; a parser exception of an unrelated
        // type would fail the check.
        QTest::newRow("not json") << true << QByteArray("[null,") << QByteArray();
    }

    void decodesFrames() {
        QFETCH(bool, v2);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        const auto version = v2 ? PhoenixVersion::V2 : PhoenixVersion::V1;
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(PhoenixFrameError,
                                     decodePhoenixMessage(version, frame.toStdString()));
            return;
        }
        const PhoenixMessage m = decodePhoenixMessage(version, frame.toStdString());
        // The braces build a five-element array in v2 order, whichever version was decoded.
        // Comparing the dumped text also tells a null ref from an empty string.
        const Json got{m.joinRef, m.ref, m.topic, m.event, m.payload};
        QCOMPARE(QByteArray::fromStdString(got.dump()), expected);
    }

    // The payload is handed over as JSON text that is already serialized, and it must appear in
    // the frame as a nested value, not as a quoted string.
    void encodesFramesPerVersion() {
        // Pushes carry null refs; 1.0.0 frames have no join_ref at all.
        QCOMPARE(encodePhoenixMessage(PhoenixVersion::V2, nullptr, nullptr, "realtime:x",
                                      "postgres_changes", R"({"ids":[1]})"),
                 std::string(R"([null,null,"realtime:x","postgres_changes",{"ids":[1]}])"));
        // Different values for the two refs show their places: "6" is the join ref and comes
        // first, "9" is the ref and comes second.
        QCOMPARE(
            encodePhoenixMessage(PhoenixVersion::V2, "6", "9", "realtime:x", "phx_reply", "{}"),
            std::string(R"(["6","9","realtime:x","phx_reply",{}])"));
        // The same arguments as above: "9" lands under ref, while "6" vanishes. The comparison is
        // by text, so the key order counts as well.
        QCOMPARE(
            encodePhoenixMessage(PhoenixVersion::V1, "6", "9", "realtime:x", "phx_reply", "{}"),
            std::string(R"({"topic":"realtime:x","event":"phx_reply","payload":{},"ref":"9"})"));
        // A client that names no version gets V1, but an unknown version yields an empty optional
        // instead of falling back.
        QCOMPARE(phoenixVersion(QString()), std::optional(PhoenixVersion::V1));
        QCOMPARE(phoenixVersion(QStringLiteral("2.0.0")), std::optional(PhoenixVersion::V2));
        QVERIFY(!phoenixVersion(QStringLiteral("3.0.0")));
    }

    // The first and third entries differ only in their filter, and the middle one has a select and
    // no filter, so a swapped or merged entry would be noticed.
    void echoesBindingsInOrderWithIds() {
        const Json join = json(R"({"config":{"postgres_changes":[
            {"event":"*","schema":"public","table":"recipes","filter":"family_id=eq.a"},
            {"event":"DELETE","schema":"public","table":"recipes","select":["id"]},
            {"event":"*","schema":"public","table":"recipes","filter":"family_id=eq.b"}]},
            "access_token":"t"})");
        const auto requests = readBindingRequests(join);
        QCOMPARE(requests.size(), size_t(3));
        const Json reply = bindingReply(requests)["postgres_changes"];
        // The exact text is compared: the id comes first, followed by the entry's own keys in the
        // order the client sent them, including select.
        QCOMPARE(QByteArray::fromStdString(reply[1].dump()),
                 QByteArray(
                     R"({"id":)" + QByteArray::number(requests[1].id) +
                     R"(,"event":"DELETE","schema":"public","table":"recipes","select":["id"]})"));
        for (size_t i = 0; i < 3; ++i) {
            QVERIFY(reply[i]["id"].get<int>() > 0); // the client reads 0 as no id
            // Where an entry has no filter, both sides default to null. The second entry passes
            // only if the reply adds no filter of its own.
            QCOMPARE_JSON(reply[i].value("filter", Json()),
                          requests[i].entry.value("filter", Json()));
        }
        // Same entry, same id, also in a later join; another filter, another id.
        QCOMPARE(readBindingRequests(join)[0].id, requests[0].id);
        QVERIFY(requests[0].id != requests[2].id);
        // A join without the list, or without any config, is a normal join with no bindings. It
        // must return an empty result and not throw.
        QVERIFY(readBindingRequests(json(R"({"config":{}})")).empty());
        QVERIFY(readBindingRequests(json(R"({})")).empty());
    }

    // Each row is well-formed JSON, so parsing succeeds and the refusal has to come from
    // readBindingRequests.
    void refusesUnreadableBindings_data() {
        QTest::addColumn<QByteArray>("join");
        QTest::newRow("list is an object") << QByteArray(R"({"config":{"postgres_changes":{}}})");
        QTest::newRow("entry is text") << QByteArray(R"({"config":{"postgres_changes":["*"]}})");
        QTest::newRow("no schema")
            << QByteArray(R"({"config":{"postgres_changes":[{"event":"*"}]}})");
        QTest::newRow("event a number")
            << QByteArray(R"({"config":{"postgres_changes":[{"event":1,"schema":"public"}]}})");
        QTest::newRow("filter a number") << QByteArray(
            R"({"config":{"postgres_changes":[{"event":"*","schema":"public","filter":3}]}})");
    }

    void refusesUnreadableBindings() {
        QFETCH(QByteArray, join);
        QVERIFY_THROWS_EXCEPTION(JoinConfigError,
                                 readBindingRequests(Json::parse(join.toStdString())));
    }

    void parsesEqFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("column"); // empty: refused
        QTest::addColumn<QString>("value");
        QTest::newRow("uuid") << "family_id=eq.3f1c5a2e-0000-4000-8000-000000000001"
                              << "family_id"
                              << "3f1c5a2e-0000-4000-8000-000000000001";
        // The column ends at the first equals sign, and everything after "eq." is the value, taken
        // whole with its further dots and equals signs.
        QTest::newRow("value with dots and =") << "email=eq.a.b=c@x.org"
                                               << "email"
                                               << "a.b=c@x.org";
        // An empty value is a valid filter, which is why an empty column, not an empty value,
        // marks the refused rows.
        QTest::newRow("empty value") << "title=eq."
                                     << "title"
                                     << "";
        // An operator other than eq is refused outright; ignoring it would leave the client with a
        // binding that is not filtered as it asked.
        QTest::newRow("other operator") << "servings=gte.4"
                                        << ""
                                        << "";
        QTest::newRow("no operator") << "family_id=abc"
                                     << ""
                                     << "";
        QTest::newRow("no column") << "=eq.x"
                                   << ""
                                   << "";
        QTest::newRow("no equals") << "family_id"
                                   << ""
                                   << "";
    }

    void parsesEqFilters() {
        QFETCH(QString, filter);
        QFETCH(QString, column);
        QFETCH(QString, value);
        if (column.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(FilterError, parseEqFilter(filter.toStdString()));
            return;
        }
        const EqFilter parsed = parseEqFilter(filter.toStdString());
        QCOMPARE(QString::fromStdString(parsed.column), column);
        QCOMPARE(QString::fromStdString(parsed.value), value);
    }

    void verifiesChannelTokens_data() {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("role"); // empty: refused with `reason`
        QTest::addColumn<QString>("reason");
        const Jwt jwt(secret);
        const auto sign = [&](QJsonObject claims) { return jwt.sign(claims); };
        QTest::newRow("user") << sign(
                                     {{"role", "authenticated"}, {"sub", "u-1"}, {"exp", now + 60}})
                              << "authenticated"
                              << "";
        // There is no sub claim here and the token is still accepted, so only role and exp are
        // required.
        QTest::newRow("anon key") << sign({{"role", "anon"}, {"exp", now + 60}}) << "anon"
                                  << "";
        // The message counts from exp to the given time: now - (now - 12) = 12 seconds.
        QTest::newRow("expired") << sign({{"role", "authenticated"}, {"exp", now - 12}}) << ""
                                 << "Token has expired 12 seconds ago";
        // The claims equal those of the accepted anon row. Only the signing key differs, so the
        // signature alone must cause the refusal.
        QTest::newRow("other secret") << Jwt("another-secret-of-enough-length-here")
                                             .sign({{"role", "anon"}, {"exp", now + 60}})
                                      << ""
                                      << "Failed to validate JWT signature";
        QTest::newRow("no exp") << sign({{"role", "anon"}}) << ""
                                << "Fields `role` and `exp` are required in JWT";
        QTest::newRow("no role") << sign({{"sub", "u-1"}, {"exp", now + 60}}) << ""
                                 << "Fields `role` and `exp` are required in JWT";
        // Signature and expiry are both good here; the role by itself is the ground for refusal.
        QTest::newRow("database superuser") << sign({{"role", "postgres"}, {"exp", now + 60}}) << ""
                                            << "JWT role is not allowed";
        // The text has the three dotted parts of a JWT, yet it must be reported as no valid JWT
        // and not as a signature failure.
        QTest::newRow("garbage") << QByteArray("a.b.c") << ""
                                 << "The token provided is not a valid JWT";
    }

    void verifiesChannelTokens() {
        QFETCH(QByteArray, token);
        QFETCH(QString, role);
        QFETCH(QString, reason);
        if (role.isEmpty()) {
            // The reason text matters here, so the exception is caught by hand and its message
            // compared. If nothing is thrown, QFAIL records the failure and leaves the function.
            try {
                verifyChannelToken(Jwt(secret), token, now);
                QFAIL("accepted");
            } catch (const TokenRejected& rejected) {
                QCOMPARE(QString::fromUtf8(rejected.what()), reason);
            }
            return;
        }
        const ChannelIdentity identity = verifyChannelToken(Jwt(secret), token, now);
        QCOMPARE(QString::fromStdString(identity.role), role);
        QCOMPARE(identity.token, token);
        // This holds because both accepted rows are signed with now + 60. A new accepted row needs
        // the same expiry, or its own column for it.
        QCOMPARE(identity.expiresAt, now + 60);
        QVERIFY(QByteArray::fromStdString(identity.claimsJson).contains("\"exp\""));
    }

    void shapesChangeData_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<char>("replicaIdentity");
        QTest::addColumn<bool>("rowSecurity");
        QTest::addColumn<QByteArray>("role");
        QTest::addColumn<QByteArray>("expected"); // data without schema, table, timestamp

        // These are the columns the authenticated role may read. The list is the same for every
        // kind of change, deletes included, and note is absent from it.
        const QByteArray columns =
            R"("columns":[{"name":"id","type":"uuid"},{"name":"family_id","type":"uuid"},)"
            R"({"name":"title","type":"text"}])";
        QTest::newRow("insert: the new row, no old_record")
            << int(ChangeKind::Insert) << 'f' << true << QByteArray("authenticated")
            << R"({"type":"INSERT",)" + columns +
                   R"(,"record":{"id":"i-1","family_id":"fam-b","title":"Milch"},"errors":null})";
        // All columns are in the identity, so the old row shows its family and title. note is
        // still missing, because the role's column list applies to old_record too.
        QTest::newRow("update, full identity: whole old row")
            << int(ChangeKind::Update) << 'f' << true << QByteArray("authenticated")
            << R"({"type":"UPDATE",)" + columns +
                   R"(,"record":{"id":"i-1","family_id":"fam-b","title":"Milch"},)"
                   R"("old_record":{"id":"i-1","family_id":"fam-a","title":"Milch"},"errors":null})";
        // The test passes all of rowA as the old row, but with 'd' only id is marked as identity,
        // so old_record is cut down to it.
        QTest::newRow("update, default identity: key only")
            << int(ChangeKind::Update) << 'd' << true << QByteArray("authenticated")
            << R"({"type":"UPDATE",)" + columns +
                   R"(,"record":{"id":"i-1","family_id":"fam-b","title":"Milch"},)"
                   R"("old_record":{"id":"i-1"},"errors":null})";
        // This row and the next differ only in the row security flag. With it on, the old row of a
        // delete shrinks to the key even though the identity covers every column.
        QTest::newRow("delete under row security: key only, no record")
            << int(ChangeKind::Delete) << 'f' << true << QByteArray("authenticated")
            << R"({"type":"DELETE",)" + columns + R"(,"old_record":{"id":"i-1"},"errors":null})";
        QTest::newRow("delete without row security: whole old row")
            << int(ChangeKind::Delete) << 'f' << false << QByteArray("authenticated")
            << R"({"type":"DELETE",)" + columns +
                   R"(,"old_record":{"id":"i-1","family_id":"fam-a","title":"Milch"},"errors":null})";
        // The expected text is written out in full because the shared column list lacks note,
        // which must appear here both in columns and in record.
        QTest::newRow("a role that may read every column sees every column")
            << int(ChangeKind::Insert) << 'f' << true << QByteArray("service_role")
            << QByteArray(R"({"type":"INSERT","columns":[{"name":"id","type":"uuid"},)"
                          R"({"name":"family_id","type":"uuid"},{"name":"title","type":"text"},)"
                          R"({"name":"note","type":"text"}],"record":{"id":"i-1",)"
                          R"("family_id":"fam-b","title":"Milch","note":"geheim"},"errors":null})");
    }

    void shapesChangeData() {
        QFETCH(int, kind);
        QFETCH(char, replicaIdentity);
        QFETCH(bool, rowSecurity);
        QFETCH(QByteArray, role);
        QFETCH(QByteArray, expected);
        const auto table = listTable(replicaIdentity, rowSecurity);
        const auto k = ChangeKind(kind);
        // An update carries rowB as new and rowA as old, hence fam-b in record and fam-a in
        // old_record. An insert has only rowB, a delete only rowA.
        const CapturedChange c = change(k, k == ChangeKind::Delete ? Json() : json(rowB),
                                        k == ChangeKind::Insert ? Json() : json(rowA));
        // The result of access is dereferenced unchecked, so a data row may only name a role that
        // listTable defines.
        Json data = changeData(c, *table, *table->access(role.toStdString()));
        QCOMPARE_JSON(data["schema"], Json("public"));
        QCOMPARE_JSON(data["table"], Json("items"));
        QCOMPARE_JSON(data["commit_timestamp"], Json("2026-01-01T10:00:00.123Z"));
        // These three keys were checked above and are removed so that the rest can be compared as
        // text. That comparison also proves key order and that record or old_record is absent
        // where it should be.
        for (const char* key : {"schema", "table", "commit_timestamp"})
            data.erase(key);
        QCOMPARE(QByteArray::fromStdString(data.dump()), expected);
    }

    void matchesBindings_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("filtered"); // on family_id = "fam-a"
        QTest::addColumn<char>("replicaIdentity");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("newRow");
        QTest::addColumn<QByteArray>("oldRow");
        QTest::addColumn<bool>("matches");

        const QByteArray a = rowA;
        const QByteArray b = rowB;
        const QByteArray none = "null";
        const int insert = int(ChangeKind::Insert);
        const int update = int(ChangeKind::Update);
        const int remove = int(ChangeKind::Delete);
        QTest::newRow("any event, no filter") << "*" << false << 'f' << insert << b << none << true;
        QTest::newRow("insert of the family") << "*" << true << 'f' << insert << a << none << true;
        QTest::newRow("insert of another family")
            << "*" << true << 'f' << insert << b << none << false;
        // The item moves from fam-a to fam-b. A binding filtered on fam-a does not match, although
        // the old row would have.
        QTest::newRow("update is judged by the new row")
            << "*" << true << 'f' << update << b << a << false;
        QTest::newRow("delete is judged by the old row")
            << "*" << true << 'f' << remove << none << a << true;
        QTest::newRow("delete of another family")
            << "*" << true << 'f' << remove << none << b << false;
        // The same delete matched above with 'f'. With 'd', family_id is not part of the identity,
        // so the binding does not match even though this old row happens to contain fam-a.
        QTest::newRow("delete when the filter column is outside the replica identity")
            << "*" << true << 'd' << remove << none << a << false;
        QTest::newRow("event names any case")
            << "insert" << false << 'f' << insert << a << none << true;
        QTest::newRow("other event") << "DELETE" << false << 'f' << insert << a << none << false;
        // The filter column is present but null, and that must count as no match.
        QTest::newRow("null never equals")
            << "*" << true << 'f' << insert << QByteArray(R"({"id":"i-1","family_id":null})")
            << none << false;
    }

    void matchesBindings() {
        QFETCH(QString, event);
        QFETCH(bool, filtered);
        QFETCH(char, replicaIdentity);
        QFETCH(int, kind);
        QFETCH(QByteArray, newRow);
        QFETCH(QByteArray, oldRow);
        QFETCH(bool, matches);
        ActiveBinding binding;
        binding.id = 7;
        // For "*" the kind is left unset, which stands for every event. Other names go through
        // changeKindFromName, which has to accept lower case for the "insert" row.
        if (event != QStringLiteral("*"))
            binding.kind = changeKindFromName(event.toStdString());
        // A filterColumn of -1 means no filter. Otherwise it is a position in the table's columns,
        // so the 1 below selects family_id.
        BoundTable bound{listTable(replicaIdentity, true), -1, Json()};
        if (filtered) {
            bound.filterColumn = 1;
            bound.filterValue = "fam-a";
        }
        // push_back stores a copy, so the filter has to be set on bound before this line; later
        // changes to it would not reach the binding.
        binding.tables.push_back(bound);
        const CapturedChange c = change(ChangeKind(kind), Json::parse(newRow.toStdString()),
                                        Json::parse(oldRow.toStdString()));
        QCOMPARE(binding.match(c) != nullptr, matches);
        // The same change under another table name must be turned down in every row, including
        // those that matched just before.
        CapturedChange elsewhere = c;
        elsewhere.table = "recipes";
        QVERIFY(!binding.match(elsewhere));
    }
};

// This generates a main with a QCoreApplication, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestRealtimeMessages)
#include "test_realtime_messages.moc"
