/*
 * Checks the PostgREST query builder without a server: a scripted HTTP client records each request
 * and hands back a reply the test queued beforehand. One table maps call chains to the exact
 * method, URL, headers and body they must produce. A second table runs the other way, from a
 * scripted status and body to the JSON or PostgrestError that execute() and executeText() yield.
 * The remaining tests cover independence of derived queries, transport failures and the text of an
 * error. Every test function that sends requests builds its own Fixture, so recorded requests do
 * not carry over between rows.
 */
#include "scripted_http_client.h"
#include "wait_for.h"

#include <functional>
#include <QCoroTask>
#include <QTest>
#include <supabase/errors.h>
#include <supabase/supabase_client.h>

using namespace zestrel::supabase;
using testing::ScriptedHttpClient;
using Json = nlohmann::ordered_json;
using Build = std::function<PostgrestQuery(const SupabaseClient&)>;
// Makes the lambda type usable as a column of a Qt Test table, so a row can carry code. The macro
// specialises a Qt template and therefore has to stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(Build)

namespace {

const QString base = QStringLiteral("http://127.0.0.1:54321");

// Gives each client the scripted transport and a fresh session storage of its own, so no session
// can pass from one test row to the next.
SupabaseClientOptions options(std::shared_ptr<HttpClient> http) {
    SupabaseClientOptions result;
    result.httpClient = std::move(http);
    result.sessionStorage = std::make_shared<MemorySessionStorage>();
    return result;
}

// Member order matters: `http` is initialised first because options(http) reads it while `client`
// is being built. Test and client share the same object, which is how a test can queue replies and
// afterwards read what was sent.
struct Fixture {
    std::shared_ptr<ScriptedHttpClient> http = std::make_shared<ScriptedHttpClient>();
    SupabaseClient client{QUrl(base), "anon-key", options(http)};
};

} // namespace

// Qt Test finds its tests among the private slots: X_data() fills the table, then X() runs once
// per row. The two are paired by name alone, so they have to be renamed together.
class TestPostgrest : public QObject {
    Q_OBJECT

private slots:
    void requestShapes_data();
    void requestShapes();
    void queriesAreValues();
    void answers_data();
    void answers();
    void networkFailurePassesThrough();
    void errorText_data();
    void errorText();
};

// The url column starts behind the host and is compared in encoded form, so parameter order and
// the choice between + and %20 both count. An empty prefer or accept means that the lookup of that
// header must come back empty.
void TestPostgrest::requestShapes_data() {
    QTest::addColumn<Build>("build");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("prefer");
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("select with embed, eq, order nulls last")
        << Build([](const SupabaseClient& c) {
               // After the column, order() takes ascending and then nulls-first: false, false
               // gives desc.nullslast. The blanks behind the commas in the column list do not
               // reach the URL.
               return c.from("family_members")
                   .select("family_id, role, families(name)")
                   .eq("user_id", "u1")
                   .order("joined_at", false, false);
           })
        << QByteArray("GET")
        << "/rest/v1/family_members?select=family_id%2Crole%2Cfamilies%28name%29&user_id=eq.u1"
           "&order=joined_at.desc.nullslast"
        << QByteArray() << QByteArray() << QByteArray();
    // single() shows up in the Accept header alone; the URL is the same as without it. With this
    // media type PostgREST itself insists on exactly one row.
    QTest::newRow("single asks for an object")
        << Build([](const SupabaseClient& c) {
               return c.from("families").select("*").eq("id", "f1").single();
           })
        << QByteArray("GET") << "/rest/v1/families?select=*&id=eq.f1" << QByteArray()
        << QByteArray("application/vnd.pgrst.object+json") << QByteArray();
    // Accept stays empty here, so the server sends an array even for no row, and counting the rows
    // is left to the client.
    QTest::newRow("maybeSingle reads the plain array") << Build([](const SupabaseClient& c) {
        return c.from("family_members")
            .select("role")
            .eq("family_id", "f1")
            .eq("user_id", "u1")
            .maybeSingle();
    }) << QByteArray("GET") << "/rest/v1/family_members?select=role&family_id=eq.f1&user_id=eq.u1"
                                                       << QByteArray() << QByteArray()
                                                       << QByteArray();
    // Form encoding turns a blank into + and escapes the apostrophe, comma and parentheses. The
    // dot of `v2`'s operator prefix `eq.` stays readable.
    QTest::newRow("filter value encoded as a form")
        << Build([](const SupabaseClient& c) {
               return c.from("recipes").select("id").eq("title", "Mum's apple pie, v2 (new)");
           })
        << QByteArray("GET")
        << "/rest/v1/recipes?select=id&title=eq.Mum%27s+apple+pie%2C+v2+%28new%29" << QByteArray()
        << QByteArray() << QByteArray();
    // A literal plus has to become %2B, since a bare + already means a blank. Unescaped, & would
    // end the value early. The ä travels as its two UTF-8 bytes, C3 A4.
    QTest::newRow("umlauts, plus, ampersand and equals in a value")
        << Build([](const SupabaseClient& c) {
               return c.from("recipes").select("id").eq("title", "Käse+Brot & Co=1");
           })
        << QByteArray("GET") << "/rest/v1/recipes?select=id&title=eq.K%C3%A4se%2BBrot+%26+Co%3D1"
        << QByteArray() << QByteArray() << QByteArray();
    // Before encoding, the list shrinks to id,"my col",profiles(display_name). The blank inside
    // the quotes belongs to the column name; dropping it would ask for a different column.
    QTest::newRow("blanks dropped from columns except inside quotes")
        << Build([](const SupabaseClient& c) {
               return c.from("t").select(" id ,\"my col\", profiles ( display_name ) ");
           })
        << QByteArray("GET") << "/rest/v1/t?select=id%2C%22my+col%22%2Cprofiles%28display_name%29"
        << QByteArray() << QByteArray() << QByteArray();
    // Json values are written as bare text, so true carries no quotes and 4 stays 4. select()
    // without an argument asks for *.
    QTest::newRow("JSON scalars as filter values")
        << Build([](const SupabaseClient& c) {
               return c.from("shopping_list_items")
                   .select()
                   .eq("is_checked", Json(true))
                   .eq("servings", Json(4))
                   .eq("amount", Json(nullptr));
           })
        << QByteArray("GET")
        << "/rest/v1/shopping_list_items?select=*&is_checked=eq.true&servings=eq.4&amount=eq.null"
        << QByteArray() << QByteArray() << QByteArray();
    // Both order() calls end up in one parameter, separated by an encoded comma in call order, so
    // title sorts first. Leaving out the nulls argument writes no nulls suffix.
    QTest::newRow("orders accumulate, limit")
        << Build([](const SupabaseClient& c) {
               return c.from("recipes")
                   .select()
                   .order("title")
                   .order("created_at", false, true)
                   .limit(20);
           })
        << QByteArray("GET")
        << "/rest/v1/recipes?select=*&order=title.asc%2Ccreated_at.desc.nullsfirst&limit=20"
        << QByteArray() << QByteArray() << QByteArray();
    // select() after a write is what asks for the written rows, through Prefer. The body is
    // compared byte for byte, which works because ordered_json keeps title before servings as
    // inserted.
    QTest::newRow("insert returning one row") << Build([](const SupabaseClient& c) {
        return c.from("recipes")
            .insert(Json{{"title", "Suppe"}, {"servings", 2}})
            .select()
            .single();
    }) << QByteArray("POST") << "/rest/v1/recipes?select=*"
                                              << QByteArray("return=representation")
                                              << QByteArray("application/vnd.pgrst.object+json")
                                              << QByteArray(R"({"title":"Suppe","servings":2})");
    // Rows may have different keys, so the columns parameter names each key once: text from the
    // first row, amount from the second, both quoted. The body itself is not padded; the first row
    // still has no amount.
    QTest::newRow("bulk insert names the union of keys")
        << Build([](const SupabaseClient& c) {
               return c.from("shopping_list_items")
                   .insert(Json::array(
                       {Json{{"text", "Salz"}}, Json{{"text", "Mehl"}, {"amount", "1 kg"}}}));
           })
        << QByteArray("POST") << "/rest/v1/shopping_list_items?columns=%22text%22%2C%22amount%22"
        << QByteArray() << QByteArray()
        << QByteArray(R"([{"text":"Salz"},{"text":"Mehl","amount":"1 kg"}])");
    // Without a conflict target there is no on_conflict parameter; the wish to merge travels in
    // Prefer alone.
    QTest::newRow("upsert merges duplicates") << Build([](const SupabaseClient& c) {
        return c.from("recipe_favorites").upsert(Json{{"user_id", "u"}, {"recipe_id", "r"}});
    }) << QByteArray("POST") << "/rest/v1/recipe_favorites"
                                              << QByteArray("resolution=merge-duplicates")
                                              << QByteArray()
                                              << QByteArray(R"({"user_id":"u","recipe_id":"r"})");
    // The third argument switches from merging to ignoring duplicates. Both preferences share one
    // header, separated by a comma and a blank, with the resolution first.
    QTest::newRow("upsert on conflict, ignoring, returning")
        << Build([](const SupabaseClient& c) {
               return c.from("recipe_favorites")
                   .upsert(Json{{"user_id", "u"}, {"recipe_id", "r"}}, "user_id,recipe_id", true)
                   .select();
           })
        << QByteArray("POST")
        << "/rest/v1/recipe_favorites?on_conflict=user_id%2Crecipe_id&select=*"
        << QByteArray("resolution=ignore-duplicates, return=representation") << QByteArray()
        << QByteArray(R"({"user_id":"u","recipe_id":"r"})");
    // Parameters follow the order of the calls, so the filter precedes select here, while in a
    // read select comes first.
    QTest::newRow("update with filter, returning one row") << Build([](const SupabaseClient& c) {
        return c.from("recipes").update(Json{{"title", "Neu"}}).eq("id", "r1").select("*").single();
    }) << QByteArray("PATCH") << "/rest/v1/recipes?id=eq.r1&select=*"
                                                           << QByteArray("return=representation")
                                                           << QByteArray("application/"
                                                                         "vnd.pgrst.object+json")
                                                           << QByteArray(R"({"title":"Neu"})");
    QTest::newRow("delete with two filters") << Build([](const SupabaseClient& c) {
        return c.from("shopping_list_items")
            .remove()
            .eq("family_id", "f")
            .eq("is_checked", Json(true));
    }) << QByteArray("DELETE") << "/rest/v1/shopping_list_items?family_id=eq.f&is_checked=eq.true"
                                             << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("rpc with named parameters") << Build([](const SupabaseClient& c) {
        return c.rpc("create_family", Json{{"family_name", "Müller"}});
    }) << QByteArray("POST") << "/rest/v1/rpc/create_family"
                                               << QByteArray() << QByteArray()
                                               << QByteArray(R"({"family_name":"Müller"})");
    // The call is still a POST with a JSON body, so absent parameters become {} and not an empty
    // body.
    QTest::newRow("rpc without parameters sends an empty object")
        << Build([](const SupabaseClient& c) { return c.rpc("ping"); }) << QByteArray("POST")
        << "/rest/v1/rpc/ping" << QByteArray() << QByteArray() << QByteArray("{}");
}

void TestPostgrest::requestShapes() {
    QFETCH(Build, build);
    QFETCH(QByteArray, method);
    QFETCH(QString, url);
    QFETCH(QByteArray, prefer);
    QFETCH(QByteArray, accept);
    QFETCH(QByteArray, body);

    Fixture f;
    // The reply merely has to let execute() finish. An empty array is valid JSON, and
    // maybeSingle() accepts it as no row.
    f.http->replyRaw(200, "[]");
    testing::waitFor(build(f.client).execute());

    // Guards the next line as well: a failed comparison leaves the function before first() could
    // be called on an empty list.
    QCOMPARE(f.http->requests.size(), 1);
    const HttpRequest& sent = f.http->requests.first();
    QCOMPARE(sent.method, method);
    // toEncoded() keeps the percent escapes that the rows spell out; the default string form of a
    // QUrl would decode some of them.
    QCOMPARE(QString::fromLatin1(sent.url.toEncoded()), base + url);
    QCOMPARE(testing::header(sent, "Prefer"), prefer);
    QCOMPARE(testing::header(sent, "Accept"), accept);
    QCOMPARE(sent.body, body);
    // Nobody is signed in, so the anon key serves both as apikey and as bearer token.
    QCOMPARE(testing::header(sent, "apikey"), QByteArray("anon-key"));
    QCOMPARE(testing::header(sent, "Authorization"), QByteArray("Bearer anon-key"));
    // PostgREST reads the schema from Accept-Profile for a GET and from Content-Profile for a
    // write, so exactly one of the two is expected.
    const bool reads = method == "GET";
    QCOMPARE(testing::header(sent, reads ? "Accept-Profile" : "Content-Profile"),
             QByteArray("public"));
    QVERIFY(!testing::hasHeader(sent, reads ? "Content-Profile" : "Accept-Profile"));
    // The type is expected for each method other than GET, which includes the DELETE row although
    // its body is empty.
    QCOMPARE(testing::header(sent, "Content-Type"),
             reads ? QByteArray() : QByteArray("application/json"));
}

// `mine` and `theirs` both branch off `members`. If a step changed shared state, `members` would
// gain a filter and `theirs` would carry u1 as well as u2.
void TestPostgrest::queriesAreValues() {
    Fixture f;
    const PostgrestQuery members = f.client.from("family_members").select("role");
    const PostgrestQuery mine = members.eq("user_id", "u1");
    const PostgrestQuery theirs = members.eq("user_id", "u2").single();
    // buildRequest() yields the request without sending it, so no reply has to be queued in this
    // test.
    QCOMPARE(members.buildRequest({}).url.query(QUrl::FullyEncoded), QString("select=role"));
    QCOMPARE(mine.buildRequest({}).url.query(QUrl::FullyEncoded),
             QString("select=role&user_id=eq.u1"));
    QCOMPARE(theirs.buildRequest({}).url.query(QUrl::FullyEncoded),
             QString("select=role&user_id=eq.u2"));
    // single() was called on the sibling branch, and its Accept header must not appear here.
    QVERIFY(!testing::hasHeader(mine.buildRequest({}), "Accept"));
}

// An empty errorFields means success and makes `expected` count; a filled one means failure.
// Failing rows list all five entries, blank ones too, because answers() reads them by index.
void TestPostgrest::answers_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");     // JSON, when it succeeds
    QTest::addColumn<QStringList>("errorFields"); // code, status, message, details, hint

    const QStringList none;
    QTest::newRow("rows") << "rows" << 200 << QByteArray(R"([{"id":1},{"id":2}])")
                          << QByteArray(R"([{"id":1},{"id":2}])") << none;
    // An empty body after a success status is read as JSON null instead of failing in the parser;
    // the 204 row below relies on the same rule.
    QTest::newRow("write without representation")
        << "rows" << 201 << QByteArray() << QByteArray("null") << none;
    QTest::newRow("no content") << "rows" << 204 << QByteArray() << QByteArray("null") << none;
    QTest::newRow("scalar of a procedure")
        << "rows" << 200 << QByteArray(R"("3f1c")") << QByteArray(R"("3f1c")") << none;
    QTest::newRow("single object")
        << "single" << 200 << QByteArray(R"({"id":1})") << QByteArray(R"({"id":1})") << none;
    // maybeSingle() unwraps on the client: no row gives null, one row gives the object without its
    // array.
    QTest::newRow("maybeSingle, no row")
        << "maybeSingle" << 200 << QByteArray("[]") << QByteArray("null") << none;
    QTest::newRow("maybeSingle, one row")
        << "maybeSingle" << 200 << QByteArray(R"([{"role":"owner"}])")
        << QByteArray(R"({"role":"owner"})") << none;
    // The server answered 200 here, so the client raises the error itself. It reports 406 and the
    // code of a failed single(), with the number of rows it counted in the details.
    QTest::newRow("maybeSingle, two rows")
        << "maybeSingle" << 200 << QByteArray(R"([{"id":1},{"id":2}])") << QByteArray()
        << QStringList{"PGRST116", "406", "JSON object requested, multiple (or no) rows returned",
                       "Results contain 2 rows, application/vnd.pgrst.object+json requires 1 row",
                       ""};
    // Here the refusal comes from the server. Its null hint arrives as an empty string.
    QTest::newRow("single, no row")
        << "single" << 406
        << QByteArray(R"({"code":"PGRST116","details":"The result contains 0 rows","hint":null,)"
                      R"("message":"Cannot coerce the result to a single JSON object"})")
        << QByteArray()
        << QStringList{"PGRST116", "406", "Cannot coerce the result to a single JSON object",
                       "The result contains 0 rows", ""};
    // The backslashes are part of the raw string and thus of the JSON; parsing removes them, so
    // the expected message has plain quotes.
    QTest::newRow("row rules")
        << "rows" << 403
        << QByteArray(R"({"code":"42501","details":null,"hint":null,"message":"new row violates )"
                      R"(row-level security policy for table \"recipes\""})")
        << QByteArray()
        << QStringList{"42501", "403",
                       "new row violates row-level security policy for table \"recipes\"", "", ""};
    // Details that are not a string are kept as compact JSON text. The row also shows that 300
    // already counts as a failure.
    QTest::newRow("details as a list, hint present")
        << "rows" << 300
        << QByteArray(R"({"code":"PGRST201","details":[{"a":1}],"hint":"Try x","message":"m"})")
        << QByteArray() << QStringList{"PGRST201", "300", "m", R"([{"a":1}])", "Try x"};
    // A body that cannot be parsed becomes the message unchanged, and the status is the one other
    // field that is filled.
    QTest::newRow("gateway page instead of JSON")
        << "rows" << 502 << QByteArray("<html><body>Bad Gateway</body></html>") << QByteArray()
        << QStringList{"", "502", "<html><body>Bad Gateway</body></html>", "", ""};
    // With no text to quote, the message is made from the status.
    QTest::newRow("empty error body") << "rows" << 500 << QByteArray() << QByteArray()
                                      << QStringList{"", "500", "HTTP 500", "", ""};
    // A 404 whose body is an empty array counts as success without rows, unlike the other statuses
    // from 400 up in this table.
    QTest::newRow("old not-found list")
        << "rows" << 404 << QByteArray("[]") << QByteArray("[]") << none;
    // The status was fine but parsing failed, so the error carries 200. executeText() does not
    // parse and accepts this reply.
    QTest::newRow("success that is not JSON")
        << "rows" << 200 << QByteArray("hello") << QByteArray()
        << QStringList{"", "200", "hello", "", ""};
}

void TestPostgrest::answers() {
    QFETCH(QString, mode);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, errorFields);

    Fixture f;
    f.http->replyRaw(status, body);
    // The mode methods return a changed copy, hence the assignments back to `query`.
    PostgrestQuery query = f.client.from("t").select();
    if (mode == "single")
        query = query.single();
    else if (mode == "maybeSingle")
        query = query.maybeSingle();

    // Either outcome may occur; errorFields decides which of the two branches is the right one for
    // the row.
    try {
        const Json result = testing::waitFor(query.execute());
        QVERIFY2(errorFields.isEmpty(), "expected a failure");
        // dump() without an indent writes no blanks between tokens, so the expected JSON has to be
        // compact too.
        QCOMPARE(QByteArray::fromStdString(result.dump()), expected);
    } catch (const PostgrestError& error) {
        QVERIFY2(!errorFields.isEmpty(), error.what());
        QCOMPARE(error.code(), errorFields[0]);
        QCOMPARE(QString::number(error.status()), errorFields[1]);
        QCOMPARE(error.message(), errorFields[2]);
        QCOMPARE(error.details(), errorFields[3]);
        QCOMPARE(error.hint(), errorFields[4]);
    }

    // The text of a row list passes the same checks; whether it is JSON is for its reader.
    f.http->replyRaw(status, body);
    // Raw text can be neither unwrapped nor counted, so executeText() rejects single() and
    // maybeSingle() queries with a logic_error, whatever the reply says.
    if (mode != "rows") {
        QVERIFY_THROWS_EXCEPTION(std::logic_error, testing::waitFor(query.executeText()));
        return;
    }
    // An error row with status 200 failed in the JSON parser alone. The "hello" row therefore
    // expects an error from execute() but the plain text here, while 403 or 502 is refused by
    // both.
    const bool refused = !errorFields.isEmpty() && errorFields[1] != "200";
    try {
        const QByteArray text = testing::waitFor(query.executeText());
        QVERIFY2(!refused, "expected a failure");
        QCOMPARE(text, body);
    } catch (const PostgrestError& error) {
        QVERIFY2(refused, error.what());
        QCOMPARE(error.code(), errorFields[0]);
        QCOMPARE(QString::number(error.status()), errorFields[1]);
        QCOMPARE(error.message(), errorFields[2]);
    }
}

// A failure of the transport has to arrive as NetworkError with its text intact, not wrapped in a
// PostgrestError, so that callers can tell a missing answer from a refusal.
void TestPostgrest::networkFailurePassesThrough() {
    Fixture f;
    f.http->failNetwork("Netzwerkfehler (GET …): Connection refused");
    try {
        testing::waitFor(f.client.from("recipes").select().execute());
        QFAIL("no failure");
    } catch (const NetworkError& error) {
        QCOMPARE(QString(error.what()), QString("Netzwerkfehler (GET …): Connection refused"));
    }
}

// The fields stand in constructor order, message before code and status last, which differs from
// errorFields in answers_data().
void TestPostgrest::errorText_data() {
    QTest::addColumn<QStringList>("fields"); // message, code, details, hint, status
    QTest::addColumn<QString>("text");
    QTest::newRow("all parts")
        << QStringList{"Cannot coerce the result to a single JSON object", "PGRST116",
                       "The result contains 0 rows", "Check the id", "406"}
        << "PostgrestError: Cannot coerce the result to a single JSON object (Code PGRST116, "
           "Status 406, Details: The result contains 0 rows, Hint: Check the id)";
    // Empty parts disappear together with their labels and commas, leaving just the status in the
    // parentheses.
    QTest::newRow("only message and status") << QStringList{"Bad Gateway", "", "", "", "502"}
                                             << "PostgrestError: Bad Gateway (Status 502)";
}

void TestPostgrest::errorText() {
    QFETCH(QStringList, fields);
    QFETCH(QString, text);
    const PostgrestError error(fields[0], fields[1], fields[2], fields[3], fields[4].toInt());
    QCOMPARE(QString::fromUtf8(error.what()), text);
}

// Runs the tests with an event loop but no display. The .moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPostgrest)
#include "test_postgrest.moc"
