/*
 * Drives RestService through its handle() entry point against a PostgreSQL test database and
 * checks status, body, headers and the stored rows. Most tests are table driven: a _data slot
 * lists rows, the slot of the same name fetches one row, turns it into an ApiRequest through
 * send() and compares the answer with shorthand JSON. One database, one schema cache and one
 * service are built at the start and shared by the whole run, while the table contents are reset
 * before each row, so expected counts and ids can be absolute. Where a request must not change
 * anything, the test compares a database fingerprint or a query result taken outside the request.
 */
#include "rest/rest_service.h"
#include "rest_test_database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace zestrel::backend;
using zestrel::testing::RestTestDatabase;
using Who = RestTestDatabase::Who;

// Lets a Who value sit in a Qt Test data column. The macro has to stand at global scope and before
// the first addColumn<Who>() or QFETCH(Who, ...), because both need the type's meta-type when they
// are compiled.
Q_DECLARE_METATYPE(Who)

namespace {

// Test texts name the fixed rows as @ann, @smiths, @soup…; expected JSON writes its quotes
// as backticks so that apostrophes in values stay readable.
QByteArray expand(QByteArray text) {
    // Replacement runs in list order and knows no word boundaries. That works because no name here
    // is the beginning of another one. A new name such as @soup2 would be caught by @soup first
    // and come out as the soup id followed by a 2, so keep names free of common beginnings.
    const std::pair<const char*, const char*> names[] = {
        {"@ann", RestTestDatabase::ann},     {"@ben", RestTestDatabase::ben},
        {"@cem", RestTestDatabase::cem},     {"@smiths", RestTestDatabase::smiths},
        {"@jones", RestTestDatabase::jones}, {"@empty", RestTestDatabase::empty},
        {"@soup", RestTestDatabase::soup},   {"@pancakes", RestTestDatabase::pancakes},
        {"@pie", RestTestDatabase::pie},     {"@goulash", RestTestDatabase::goulash}};
    // The parameter is taken by value, so this edits the function's own copy. Each name is
    // replaced wherever it occurs, also inside longer text such as an expected error detail.
    for (const auto& [name, id] : names)
        text.replace(name, id);
    return text;
}

// Names are expanded first, then each backtick becomes a double quote: {`id`:`@soup`} turns into
// {"id":"<soup id>"}. A quote inside a JSON string is written as a backslash and a backtick, which
// comes out as the JSON escape \". A literal backtick can therefore not appear in test data.
QByteArray json(const QByteArray& text) {
    return expand(text).replace('`', '"');
}

// Compares JSON values, not texts: key order and spacing may differ. Scalars are fine too.
bool sameJson(const QByteArray& actual, const QByteArray& expected) {
    // The text is wrapped in brackets because QJsonDocument accepts only an array or an object at
    // the top level. So the scalar 3 is parsed as [3], and an empty text becomes the empty array,
    // which still differs from the text [] because that becomes [[]]. A text that does not parse
    // turns into an array with one marker string, so a broken answer fails the comparison with
    // ordinary expected JSON.
    const auto parse = [](const QByteArray& text) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson('[' + text + ']', &error);
        return error.error == QJsonParseError::NoError ? doc.array() : QJsonArray{"<not JSON>"};
    };
    return parse(actual) == parse(expected);
}

// Returns the first header whose name matches without regard to case. An absent header gives an
// empty array, the same as a header with an empty value; rpc() relies on this to check that an
// answer without a body has no content type.
QByteArray header(const ApiResponse& response, const QByteArray& name) {
    for (const auto& [key, value] : response.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Each step tolerates the one before it failing: a body that is not a JSON object gives an empty
// object, the lookup gives an undefined value, and toString() turns that into an empty string. A
// caller therefore sees an empty code for an answer that is not a proper error.
QByteArray errorCode(const ApiResponse& response) {
    return QJsonDocument::fromJson(response.body).object().value(u"code").toString().toUtf8();
}

// "name: value" lines.
void addHeaders(ApiRequest& request, const QByteArray& lines) {
    // An empty headers text still yields one empty line here. It has no colon and is skipped
    // below, so tests without headers can pass an empty array.
    for (const QByteArray& line : lines.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // Only the first colon separates, so a value may contain more of them. A line without a
        // colon, or with one in first place, is dropped silently, which means a typing mistake in
        // a test row sends no header at all. Names are stored in lower case; values go through
        // expand(), so they may use the @ names too.
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(),
                                   expand(line.mid(colon + 1).trimmed()));
    }
}

// A whole header line, name included, as addHeaders() expects it. It asks for a bare object in
// place of an array, which is only possible when exactly one row results.
constexpr auto acceptObject = "accept: application/vnd.pgrst.object+json";

} // namespace

// Qt Test finds the private slots through the meta-object and treats some names specially:
// initTestCase() runs once before the tests, init() before each test function and each of its data
// rows, and a slot ending in _data fills the table for the slot without that ending. Renaming one
// slot of such a pair silently separates the rows from their test.
class TestRestService : public QObject {
    Q_OBJECT

    std::unique_ptr<RestTestDatabase> db_;
    // Built from the schema that belongs to db_, so it has to be declared after db_: members are
    // destroyed in reverse order, and the service is gone before the database object it depends
    // on.
    std::unique_ptr<RestService> service_;

    // Builds one request and runs it as the given caller. The body goes through json(), so
    // backticks work there, while the query is only expanded and keeps its percent encoding for
    // the service to decode. The path is passed as it stands; an @ name in it would not be
    // replaced. The call uses the connection owned by db_, the same one connectionStaysClean()
    // inspects afterwards.
    ApiResponse send(Who who, const QByteArray& method, const QString& path,
                     const QByteArray& query = {}, const QByteArray& headers = {},
                     const QByteArray& body = {}) {
        ApiRequest request = RestTestDatabase::request(method, path, expand(query), json(body));
        addHeaders(request, headers);
        return service_->handle(request, RestTestDatabase::identity(who), db_->serviceConnection());
    }

    // The order here is the order in which rows must stream their values; a test adds its own
    // columns after these. Qt Test checks the type of each value against its column, and a bare
    // string literal is stored as a QString. That is why paths are plain literals while methods,
    // queries, headers and bodies are wrapped in QByteArray.
    void addRequestColumns() {
        QTest::addColumn<Who>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
    }

private slots:
    // An exception must not leave a slot, so a database that cannot be set up is reported as a
    // test failure with its message. QFAIL also returns from this function, so the service is not
    // built from a null db_, and Qt Test skips the remaining tests when this slot fails.
    void initTestCase() {
        try {
            db_ = std::make_unique<RestTestDatabase>();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        service_ = std::make_unique<RestService>(db_->schema());
    }

    // Runs before each data row, not just once per test function. The write tests need this: a
    // bulk insert in writes_data() expects the new ids 2 and 3 although the row before it has
    // already inserted two items, and many rows expect exactly four recipes to exist at the start.
    void init() { db_->resetRows(); }

    // Rows for plain GET requests, so there is no column for method, headers or status. The data
    // behind them: Ann sees three Smiths recipes, Lentil soup (4 servings, 350 kcal), Pancakes (2
    // servings) and the apple pie (8 servings), the last two without calories. Goulash belongs to
    // the Jones family, which Ben can see and Ann cannot.
    void reads_data() {
        QTest::addColumn<Who>("who");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("expected");

        // The order of rows counts, since sameJson() compares arrays element by element: Pancakes
        // of 6 March, soup of 5 March, pie of 4 March. The soup also pins down that microseconds
        // survive and that the offset is written as +00:00.
        QTest::newRow("the recipe list: all columns, newest first, types kept, UTC timestamps")
            << Who::Ann << "/recipes"
            << QByteArray("select=*&family_id=eq.@smiths&order=created_at.desc.nullslast")
            << QByteArray(
                   "[{`id`:`@pancakes`,`family_id`:`@smiths`,`title`:`Pancakes`,`ingredients`:[],"
                   "`categories`:[],`servings`:2,`calories_kcal`:null,`created_by`:null,"
                   "`created_at`:`2024-03-06T08:00:00+00:00`},"
                   "{`id`:`@soup`,`family_id`:`@smiths`,`title`:`Lentil soup`,"
                   "`ingredients`:[{`name`:`Linsen`,`amount`:`200 g`}],"
                   "`categories`:[`Hauptgericht`],`servings`:4,`calories_kcal`:350,"
                   "`created_by`:`@ann`,`created_at`:`2024-03-05T10:11:12.123456+00:00`},"
                   "{`id`:`@pie`,`family_id`:`@smiths`,`title`:`Mum's apple pie, v2 (new)`,"
                   "`ingredients`:[],`categories`:[`Dessert`],`servings`:8,`calories_kcal`:null,"
                   "`created_by`:`@cem`,`created_at`:`2024-03-04T18:30:00+00:00`}]");
        // Two kinds of null meet here. The pie has a creator whose display name is null, so the
        // embed is an object holding a null. Pancakes has no creator at all, so the whole embed is
        // null. Clients tell the two apart, so neither may turn into the other.
        QTest::newRow("to-one embeds, encoded as the client sends them; a null key gives null")
            << Who::Ann << "/recipes"
            << QByteArray("select=title%2Cfamilies%28name%29%2Cprofiles%28display_name%29"
                          "&family_id=eq.@smiths&order=title")
            << QByteArray("[{`title`:`Lentil soup`,`families`:{`name`:`Smiths`},"
                          "`profiles`:{`display_name`:`Ann`}},"
                          "{`title`:`Mum's apple pie, v2 (new)`,`families`:{`name`:`Smiths`},"
                          "`profiles`:{`display_name`:null}},"
                          "{`title`:`Pancakes`,`families`:{`name`:`Smiths`},`profiles`:null}]");
        // The plain order key sorts the families, and the one prefixed with the embed's name sorts
        // the recipes inside each family. A family without recipes gets an empty array, not null
        // as a to-one embed would.
        QTest::newRow("to-many embed: an array, empty when there are no children")
            << Who::Ann << "/families"
            << QByteArray("select=name,recipes(title)&order=name&recipes.order=title")
            << QByteArray("[{`name`:`Empty`,`recipes`:[]},"
                          "{`name`:`Smiths`,`recipes`:[{`title`:`Lentil soup`},"
                          "{`title`:`Mum's apple pie, v2 (new)`},{`title`:`Pancakes`}]}]");
        QTest::newRow("memberships with the family name, newest first")
            << Who::Ann << "/family_members"
            << QByteArray("select=family_id,role,families(name)&user_id=eq.@ann"
                          "&order=joined_at.desc.nullslast")
            << QByteArray("[{`family_id`:`@empty`,`role`:`owner`,`families`:{`name`:`Empty`}},"
                          "{`family_id`:`@smiths`,`role`:`owner`,`families`:{`name`:`Smiths`}}]");
        QTest::newRow("members with their profiles")
            << Who::Ann << "/family_members"
            << QByteArray("select=user_id,role,joined_at,profiles(display_name)"
                          "&family_id=eq.@smiths&order=joined_at.desc.nullslast")
            << QByteArray(
                   "[{`user_id`:`@cem`,`role`:`member`,`joined_at`:`2024-02-01T09:00:00+00:00`,"
                   "`profiles`:{`display_name`:null}},"
                   "{`user_id`:`@ann`,`role`:`owner`,`joined_at`:`2024-01-01T09:00:00+00:00`,"
                   "`profiles`:{`display_name`:`Ann`}}]");
        // Without the single-object accept header, finding nothing is a normal 200 answer with an
        // empty array. The same situation with that header is a 406, as singleObject_data() shows.
        QTest::newRow("maybe-single as the current client sends it: no row is an empty array")
            << Who::Ann << "/family_members"
            << QByteArray("select=role&family_id=eq.@jones&user_id=eq.@ann") << QByteArray("[]");
        // The order key follows the aliases, family and then members, not the table names behind
        // them. The alias name for the recipe's title also has to stay apart from the name column
        // of the family one level deeper.
        QTest::newRow("aliases, nesting and an order inside a nested embed")
            << Who::Ann << "/recipes"
            << QByteArray("select=name:title,creator:profiles(who:display_name),"
                          "family:families(name,members:family_members(role))"
                          "&id=eq.@soup&family.members.order=role")
            << QByteArray(
                   "[{`name`:`Lentil soup`,`creator`:{`who`:`Ann`},"
                   "`family`:{`name`:`Smiths`,`members`:[{`role`:`member`},{`role`:`owner`}]}}]");
        // A hint may be the foreign-key column, as in checked_by, or the name of the constraint,
        // as in shopping_items_created_by_fkey. Both are tried in one request. Without hints the
        // same embed is ambiguous and answered with status 300, see errors_data().
        QTest::newRow("hints choose between two relations to the same table")
            << Who::Ann << "/shopping_items"
            << QByteArray("select=text,checker:profiles!checked_by(display_name),"
                          "maker:profiles!shopping_items_created_by_fkey(display_name)")
            << QByteArray("[{`text`:`Milch`,`checker`:{`display_name`:null},"
                          "`maker`:{`display_name`:`Ann`}}]");
        QTest::newRow("embed by the foreign-key column")
            << Who::Ann << "/recipes" << QByteArray("select=title,family_id(name)&id=eq.@soup")
            << QByteArray("[{`title`:`Lentil soup`,`family_id`:{`name`:`Smiths`}}]");
        // The inner join asks whether the related row exists, not whether its columns hold values.
        // Pancakes has no creator and disappears; the pie stays, although its creator's display
        // name is null.
        QTest::newRow("inner embed drops rows without a match")
            << Who::Ann << "/recipes"
            << QByteArray(
                   "select=title,profiles!inner(display_name)&family_id=eq.@smiths&order=title")
            << QByteArray(
                   "[{`title`:`Lentil soup`,`profiles`:{`display_name`:`Ann`}},"
                   "{`title`:`Mum's apple pie, v2 (new)`,`profiles`:{`display_name`:null}}]");
        // The dotted filter works on the embedded row only. Just the soup's creator is named Ann,
        // so the other two recipes keep their place with a null embed. Combined with !inner the
        // outer rows would be expected to go as well, which is the difference this row guards.
        QTest::newRow("a filter on an embed empties the embed, keeps the row")
            << Who::Ann << "/recipes"
            << QByteArray("select=title,profiles(display_name)&profiles.display_name=eq.Ann"
                          "&family_id=eq.@smiths&order=title")
            << QByteArray("[{`title`:`Lentil soup`,`profiles`:{`display_name`:`Ann`}},"
                          "{`title`:`Mum's apple pie, v2 (new)`,`profiles`:null},"
                          "{`title`:`Pancakes`,`profiles`:null}]");
        // For eq everything after the dot is one value, so the comma and the parentheses in it are
        // not syntax. The plus signs must be decoded to spaces, otherwise no title would match and
        // the answer would be an empty array.
        QTest::newRow("value with comma, parentheses, apostrophe and + for spaces")
            << Who::Ann << "/recipes"
            << QByteArray("select=id&title=eq.Mum%27s+apple+pie%2C+v2+%28new%29")
            << QByteArray("[{`id`:`@pie`}]");
        // In a list the comma does separate items, so an item that contains one is put in double
        // quotes. Read without regard to the quotes, the list would fall into three pieces and the
        // pie would not be found.
        QTest::newRow("in with a quoted item holding a comma")
            << Who::Ann << "/recipes"
            << QByteArray(
                   "select=title&title=in.%28%22Mum%27s+apple+pie%2C+v2+%28new%29%22%2CPancakes%29"
                   "&order=title")
            << QByteArray("[{`title`:`Mum's apple pie, v2 (new)`},{`title`:`Pancakes`}]");
        // Filters are joined with AND: at least 4 servings leaves soup and pie, and a null calorie
        // value then leaves only the pie.
        QTest::newRow("comparison and is")
            << Who::Ann << "/recipes"
            << QByteArray("select=title&family_id=eq.@smiths&servings=gte.4&calories_kcal=is.null")
            << QByteArray("[{`title`:`Mum's apple pie, v2 (new)`}]");
        // Servings other than 4 leaves Pancakes and the pie. The negated ilike then removes the
        // pie, which shows that case is ignored and that * stands for the SQL wildcard, which
        // would otherwise need percent encoding in a URL.
        QTest::newRow("neq, not, ilike with stars")
            << Who::Ann << "/recipes"
            << QByteArray("select=title&family_id=eq.@smiths&servings=neq.4&title=not.ilike.*PIE*")
            << QByteArray("[{`title`:`Pancakes`}]");
        QTest::newRow("jsonb contains")
            << Who::Ann << "/recipes"
            << QByteArray("select=title&categories=cs.%5B%22Dessert%22%5D")
            << QByteArray("[{`title`:`Mum's apple pie, v2 (new)`}]");
        // The second key matters only among rows with equal servings. The service role is used so
        // that Goulash takes part too; the pie with 8 servings leads and Pancakes with 2 comes
        // last.
        QTest::newRow("several order keys")
            << Who::Service << "/recipes"
            << QByteArray("select=title&order=servings.desc,title.asc")
            << QByteArray("[{`title`:`Mum's apple pie, v2 (new)`},"
                          "{`title`:`Goulash`},{`title`:`Lentil soup`},"
                          "{`title`:`Pancakes`}]");
        // PostgreSQL puts nulls last in an ascending order unless told otherwise, so the soup with
        // its 350 kcal would come first without nullsfirst. The title as second key puts the two
        // null rows in a defined order and keeps the test repeatable.
        QTest::newRow("nulls first on an ascending order")
            << Who::Ann << "/recipes"
            << QByteArray(
                   "select=title&family_id=eq.@smiths&order=calories_kcal.asc.nullsfirst,title")
            << QByteArray("[{`title`:`Mum's apple pie, v2 (new)`},{`title`:`Pancakes`},"
                          "{`title`:`Lentil soup`}]");
        // Newest first gives Pancakes, Lentil soup, pie. The offset skips the first and the limit
        // then keeps one, the soup.
        QTest::newRow("limit and offset")
            << Who::Ann << "/recipes"
            << QByteArray(
                   "select=title&family_id=eq.@smiths&order=created_at.desc&limit=1&offset=1")
            << QByteArray("[{`title`:`Lentil soup`}]");
        QTest::newRow("a stray & names nothing")
            << Who::Ann << "/recipes" << QByteArray("select=title&&id=eq.@soup&")
            << QByteArray("[{`title`:`Lentil soup`}]");
        QTest::newRow("limit 0") << Who::Ann << "/recipes" << QByteArray("select=title&limit=0")
                                 << QByteArray("[]");
        QTest::newRow("row rules hide other families")
            << Who::Ben << "/recipes" << QByteArray("select=title&order=title")
            << QByteArray("[{`title`:`Goulash`}]");
        // The row rules also apply to the embedded table. Ben may read the recipe but not its
        // creator's profile, and the answer looks the same as for a recipe without a creator, so
        // nothing tells him that a hidden row exists.
        QTest::newRow("an embedded row the caller may not see is null")
            << Who::Ben << "/recipes" << QByteArray("select=title,profiles(display_name)")
            << QByteArray("[{`title`:`Goulash`,`profiles`:null}]");
        QTest::newRow("anon sees no row")
            << Who::Anon << "/recipes" << QByteArray("select=title") << QByteArray("[]");
        QTest::newRow("service role passes the row rules")
            << Who::Service << "/recipes" << QByteArray("select=title&order=title")
            << QByteArray("[{`title`:`Goulash`},{`title`:`Lentil soup`},"
                          "{`title`:`Mum's apple pie, v2 (new)`},{`title`:`Pancakes`}]");
        QTest::newRow("a view") << Who::Ann << "/recipe_titles"
                                << QByteArray("select=title&order=title&limit=1")
                                << QByteArray("[{`title`:`Lentil soup`}]");
        QTest::newRow("a quoted alias with spaces and a comma")
            << Who::Ann << "/recipes"
            << QByteArray("select=%22my title, please%22:title&id=eq.@soup")
            << QByteArray("[{`my title, please`:`Lentil soup`}]");
    }
    void reads() {
        QFETCH(Who, who);
        QFETCH(QString, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, expected);
        // The status is checked first, with the body as the failure text. An unexpected error thus
        // shows its code and message and not merely two JSON texts that differ.
        const ApiResponse response = send(who, "GET", path, query);
        QVERIFY2(response.status == 200, response.body.constData());
        QVERIFY2(sameJson(response.body, json(expected)), response.body.constData());
    }

    // Key order follows the select list and numbers keep their JSON type.
    void answerText() {
        // Here the body is compared as text, unlike in reads(), because sameJson() would accept
        // any key order. The list asks for title, servings, id, and exactly that sequence must
        // come back, with 4 as a number and no extra spaces.
        const ApiResponse response =
            send(Who::Ann, "GET", "/recipes", "select=title,servings,id&id=eq.@soup",
                 "accept-profile: public");
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, json("[{`title`:`Lentil soup`,`servings`:4,`id`:`@soup`}]"));
        QCOMPARE(header(response, "content-type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(header(response, "content-range"), QByteArray("0-0/*"));

        // HEAD reports what a GET would give, without sending it. Ann sees three recipes, so with
        // offset 1 the range covers rows 1 to 2, counted from zero; the star stands for a total
        // that was not asked for.
        const ApiResponse head = send(Who::Ann, "HEAD", "/recipes", "offset=1&order=title");
        QCOMPARE(head.status, 200);
        QVERIFY(head.body.isEmpty());
        QCOMPARE(header(head, "content-range"), QByteArray("1-2/*"));
    }

    // Codes that start with PGRST belong to the REST layer, the five-character ones are
    // PostgreSQL's own SQLSTATE values. The status follows from the code and partly from the
    // caller: 42501 is 401 for an anonymous caller, who could still sign in, and 403 for one who
    // already has.
    void errors_data() {
        addRequestColumns();
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QString>("message"); // checked when not empty

        QTest::newRow("unknown table")
            << Who::Ann << QByteArray("GET") << "/recipez" << QByteArray() << QByteArray()
            << QByteArray() << 404 << QByteArray("PGRST205")
            << "Could not find the table 'public.recipez' in the schema cache";
        QTest::newRow("a table of another schema")
            << Who::Ann << QByteArray("GET") << "/users" << QByteArray() << QByteArray()
            << QByteArray() << 404 << QByteArray("PGRST205") << "";
        QTest::newRow("unknown column in select")
            << Who::Ann << QByteArray("GET") << "/recipes" << QByteArray("select=id,titel")
            << QByteArray() << QByteArray() << 400 << QByteArray("42703")
            << "column recipes.titel does not exist";
        QTest::newRow("unknown column in a filter")
            << Who::Ann << QByteArray("GET") << "/recipes" << QByteArray("titel=eq.x")
            << QByteArray() << QByteArray() << 400 << QByteArray("42703") << "";
        QTest::newRow("unknown column in order")
            << Who::Ann << QByteArray("GET") << "/recipes" << QByteArray("order=titel.desc")
            << QByteArray() << QByteArray() << 400 << QByteArray("42703") << "";
        QTest::newRow("unknown column inside an embed")
            << Who::Ann << QByteArray("GET") << "/recipes" << QByteArray("select=families(nam)")
            << QByteArray() << QByteArray() << 400 << QByteArray("42703")
            << "column families.nam does not exist";
        QTest::newRow("unknown operator")
            << Who::Ann << QByteArray("GET") << "/recipes" << QByteArray("title=eqq.x")
            << QByteArray() << QByteArray() << 400 << QByteArray("PGRST100")
            << "failed to parse filter (eqq.x)";
        QTest::newRow("bad order")
            << Who::Ann << QByteArray("GET") << "/recipes" << QByteArray("order=title.up")
            << QByteArray() << QByteArray() << 400 << QByteArray("PGRST100") << "";
        QTest::newRow("bad limit")
            << Who::Ann << QByteArray("GET") << "/recipes" << QByteArray("limit=ten")
            << QByteArray() << QByteArray() << 400 << QByteArray("PGRST100") << "";
        QTest::newRow("bad select")
            << Who::Ann << QByteArray("GET") << "/recipes" << QByteArray("select=id,(title")
            << QByteArray() << QByteArray() << 400 << QByteArray("PGRST100") << "";
        // Passing over a filter that is not understood would return more rows than the client
        // asked for, and on a delete would remove them. A refusal keeps that mistake visible.
        QTest::newRow("logical filters are refused, not ignored")
            << Who::Ann << QByteArray("GET") << "/recipes"
            << QByteArray("or=(title.eq.a,servings.eq.2)") << QByteArray() << QByteArray() << 400
            << QByteArray("PGRST100") << "";
        QTest::newRow("not a uuid")
            << Who::Ann << QByteArray("GET") << "/recipes" << QByteArray("id=eq.not-a-uuid")
            << QByteArray() << QByteArray() << 400 << QByteArray("22P02")
            << "invalid input syntax for type uuid: \"not-a-uuid\"";
        // Both tables carry a family_id, but a shared parent is no relationship between the two.
        // An embed needs a link that leads from one table to the other.
        QTest::newRow("no relationship")
            << Who::Ann << QByteArray("GET") << "/recipes"
            << QByteArray("select=title,shopping_items(text)") << QByteArray() << QByteArray()
            << 400 << QByteArray("PGRST200")
            << "Could not find a relationship between 'recipes' and 'shopping_items' in the schema "
               "cache";
        QTest::newRow("a view has no relationships")
            << Who::Ann << QByteArray("GET") << "/recipe_titles"
            << QByteArray("select=families(name)") << QByteArray() << QByteArray() << 400
            << QByteArray("PGRST200") << "";
        // The profile could be the one who created the item or the one who checked it. The service
        // is expected to refuse with 300 and not pick one; the hints shown in reads_data() resolve
        // it.
        QTest::newRow("ambiguous relationship")
            << Who::Ann << QByteArray("GET") << "/shopping_items"
            << QByteArray("select=text,profiles(display_name)") << QByteArray() << QByteArray()
            << 300 << QByteArray("PGRST201")
            << "Could not embed because more than one relationship was found for "
               "'shopping_items' and 'profiles'";
        QTest::newRow("a dotted filter for something not embedded")
            << Who::Ann << QByteArray("GET") << "/recipes" << QByteArray("families.name=eq.Smiths")
            << QByteArray() << QByteArray() << 400 << QByteArray("PGRST108") << "";
        QTest::newRow("another schema asked for")
            << Who::Ann << QByteArray("GET") << "/recipes" << QByteArray()
            << QByteArray("accept-profile: private") << QByteArray() << 406
            << QByteArray("PGRST106") << "Invalid schema: private";
        QTest::newRow("another schema to write to")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray()
            << QByteArray("content-profile: auth") << QByteArray("{}") << 406
            << QByteArray("PGRST106") << "";
        QTest::newRow("unsupported method")
            << Who::Ann << QByteArray("PUT") << "/recipes" << QByteArray() << QByteArray()
            << QByteArray("{}") << 405 << QByteArray("PGRST117") << "";
        QTest::newRow("path too deep")
            << Who::Ann << QByteArray("GET") << "/recipes/1" << QByteArray() << QByteArray()
            << QByteArray() << 404 << QByteArray("PGRST125") << "";
        QTest::newRow("no anon grant")
            << Who::Anon << QByteArray("GET") << "/recipe_favorites" << QByteArray() << QByteArray()
            << QByteArray() << 401 << QByteArray("42501")
            << "permission denied for table recipe_favorites";
        QTest::newRow("malformed JSON")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray() << QByteArray()
            << QByteArray("{`title`:") << 400 << QByteArray("PGRST102") << "Empty or invalid json";
        QTest::newRow("empty body")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray() << QByteArray()
            << QByteArray() << 400 << QByteArray("PGRST102") << "";
        // An update has one set of new values for all the rows its filter matches, so the body
        // must be a single object, even when the array holds just one.
        QTest::newRow("an array to update")
            << Who::Ann << QByteArray("PATCH") << "/recipes" << QByteArray("id=eq.@soup")
            << QByteArray() << QByteArray("[{`title`:`x`}]") << 400 << QByteArray("PGRST102") << "";
        QTest::newRow("unknown key in the body")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray() << QByteArray()
            << QByteArray("{`family_id`:`@smiths`,`title`:`x`,`colour`:`red`}") << 400
            << QByteArray("PGRST204")
            << "Could not find the 'colour' column of 'recipes' in the schema cache";
        QTest::newRow("unknown column in columns")
            << Who::Ann << QByteArray("POST") << "/recipes"
            << QByteArray("columns=%22title%22,%22colour%22") << QByteArray()
            << QByteArray("[{`title`:`x`}]") << 400 << QByteArray("PGRST204") << "";
        // The first object has text and the second has amount instead. Without a columns parameter
        // there is no agreed list of columns for the insert, so the service must refuse and not
        // guess. With columns given, objects may differ, as the rows in writes_data() show.
        QTest::newRow("bulk insert whose objects differ, without columns")
            << Who::Ann << QByteArray("POST") << "/shopping_items" << QByteArray() << QByteArray()
            << QByteArray(
                   "[{`family_id`:`@smiths`,`text`:`a`},{`family_id`:`@smiths`,`amount`:`b`}]")
            << 400 << QByteArray("PGRST102") << "All object keys must match";
        QTest::newRow("duplicate key")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray() << QByteArray()
            << QByteArray("{`id`:`@soup`,`family_id`:`@smiths`,`title`:`x`}") << 409
            << QByteArray("23505")
            << "duplicate key value violates unique constraint \"recipes_pkey\"";
        // Sent as the service role on purpose. It passes the row rules, so the foreign key is what
        // refuses the insert; a signed-in user would be stopped by the row rule for a family that
        // is not theirs.
        QTest::newRow("missing parent")
            << Who::Service << QByteArray("POST") << "/recipes" << QByteArray() << QByteArray()
            << QByteArray("{`family_id`:`aaaaaaaa-0000-4000-8000-00000000000f`,`title`:`x`}") << 409
            << QByteArray("23503")
            << "insert or update on table \"recipes\" violates foreign key constraint "
               "\"recipes_family_id_fkey\"";
        QTest::newRow("parent still referenced")
            << Who::Service << QByteArray("DELETE") << "/profiles" << QByteArray("id=eq.@ann")
            << QByteArray() << QByteArray() << 409 << QByteArray("23503") << "";
        QTest::newRow("not null") << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray()
                                  << QByteArray() << QByteArray("{`family_id`:`@smiths`}") << 400
                                  << QByteArray("23502") << "";
        // The columns list includes is_checked, but the second object leaves it out. It therefore
        // counts as an explicit NULL, and the not-null constraint answers with 23502. The first
        // object is valid on its own, yet it must not remain either, which the fingerprint in
        // errors() confirms.
        QTest::newRow("bulk insert: a left-out key is NULL, not the default")
            << Who::Ann << QByteArray("POST") << "/shopping_items"
            << QByteArray("columns=family_id,text,is_checked") << QByteArray()
            << QByteArray("[{`family_id`:`@smiths`,`text`:`a`,`is_checked`:true},"
                          "{`family_id`:`@smiths`,`text`:`b`}]")
            << 400 << QByteArray("23502") << "";
        // Ingredients are stored as a JSON array. An object is valid jsonb, so the column type
        // accepts it and the check constraint is what turns it away.
        QTest::newRow("check constraint")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray() << QByteArray()
            << QByteArray("{`family_id`:`@smiths`,`title`:`x`,`ingredients`:{`a`:1}}") << 400
            << QByteArray("23514") << "";
        // PostgreSQL rounds when it casts a numeric value to an integer, so 2.5 could be stored as
        // 3 without notice. Expecting 22P02 makes sure the number is read as integer text and
        // refused.
        QTest::newRow("a number with a fraction for an integer")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray() << QByteArray()
            << QByteArray("{`family_id`:`@smiths`,`title`:`x`,`servings`:2.5}") << 400
            << QByteArray("22P02") << "";
        QTest::newRow("not a uuid in the body")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray() << QByteArray()
            << QByteArray("{`family_id`:`smiths`,`title`:`x`}") << 400 << QByteArray("22P02") << "";
        QTest::newRow("row rule refuses a signed-in insert")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray() << QByteArray()
            << QByteArray("{`family_id`:`@jones`,`title`:`x`}") << 403 << QByteArray("42501")
            << "new row violates row-level security policy for table \"recipes\"";
        QTest::newRow("row rule refuses an anonymous insert")
            << Who::Anon << QByteArray("POST") << "/recipes" << QByteArray() << QByteArray()
            << QByteArray("{`family_id`:`@jones`,`title`:`x`}") << 401 << QByteArray("42501") << "";
        // Ann may see and change the soup, but the changed row would belong to a family she is not
        // in. The rule on the new row then raises an error. This differs from updating a row she
        // cannot see, which simply matches nothing.
        QTest::newRow("a row moved out of one's families")
            << Who::Ann << QByteArray("PATCH") << "/recipes" << QByteArray("id=eq.@soup")
            << QByteArray() << QByteArray("{`family_id`:`@jones`}") << 403 << QByteArray("42501")
            << "";
        // ON CONFLICT needs a unique index or constraint over exactly the named columns. The title
        // has none, so PostgreSQL cannot decide what a duplicate is and reports 42P10.
        QTest::newRow("upsert on columns without a unique index")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray("on_conflict=title")
            << QByteArray("prefer: resolution=merge-duplicates")
            << QByteArray("{`family_id`:`@smiths`,`title`:`Pancakes`}") << 400
            << QByteArray("42P10") << "";
        // Dropping the limit and going on would delete each recipe Ann can reach, where the client
        // wanted one. The request has to fail as a whole.
        QTest::newRow("limit on a delete")
            << Who::Ann << QByteArray("DELETE") << "/recipes" << QByteArray("limit=1")
            << QByteArray() << QByteArray() << 400 << QByteArray("PGRST100") << "";
    }
    void errors() {
        QFETCH(Who, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        QFETCH(QString, message);
        // Taken before the request and compared at the end, so each error row also proves that the
        // failed request left the data as it was, including bulk inserts whose first object was
        // valid.
        const QByteArray before = db_->fingerprint();
        const ApiResponse response = send(who, method, path, query, headers, body);
        QVERIFY2(response.status == status, response.body.constData());
        // A body that is not a JSON object becomes an empty one, so the checks below fail with a
        // plain message. QJsonObject returns its keys sorted, so the expected list of four keys is
        // written in alphabetical order and says nothing about the order in the answer.
        const QJsonObject error = QJsonDocument::fromJson(response.body).object();
        QCOMPARE(error.value(u"code").toString().toUtf8(), code);
        // Every error carries all four keys; absent ones are null.
        QCOMPARE(error.keys(), QStringList({"code", "details", "hint", "message"}));
        // An empty message in a row means that status and code are enough there. Only texts that
        // clients or people rely on are compared word for word.
        if (!message.isEmpty())
            QCOMPARE(error.value(u"message").toString(), message);
        QCOMPARE(header(response, "content-type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(db_->fingerprint(), before);
    }

    // Covers the parts of an error that errors() leaves out, the details and the hint, in three
    // cases: a constraint reported by PostgreSQL, an ambiguous embed and a misspelt table.
    void errorDetails() {
        // PostgreSQL names the key values only to callers the row rules do not apply to.
        const ApiResponse duplicate = send(Who::Service, "POST", "/recipe_favorites", {}, {},
                                           "{`user_id`:`@ann`,`recipe_id`:`@soup`}");
        QCOMPARE(duplicate.status, 409);
        // Two steps prepare this text: the @ names inside the details become the real ids, and the
        // backslash followed by a backtick becomes an escaped quote. The message thus reads:
        // violates unique constraint "recipe_favorites_pkey".
        QVERIFY(
            sameJson(duplicate.body,
                     json("{`code`:`23505`,`details`:`Key (user_id, recipe_id)=(@ann, @soup) "
                          "already exists.`,`hint`:null,`message`:`duplicate key value violates "
                          "unique constraint \\`recipe_favorites_pkey\\``}")));

        // Two foreign keys lead from items to profiles, so details lists two candidates. The hint
        // must spell them in the form a client can paste into its select list, table name,
        // exclamation mark and constraint name.
        const ApiResponse ambiguous =
            send(Who::Ann, "GET", "/shopping_items", "select=profiles(display_name)");
        const QJsonObject body = QJsonDocument::fromJson(ambiguous.body).object();
        QCOMPARE(body.value(u"details").toArray().size(), 2);
        QVERIFY(body.value(u"hint").toString().contains(
            QStringLiteral("'profiles!shopping_items_checked_by_fkey'")));
        QCOMPARE(
            body.value(u"details").toArray().first().toObject().value(u"cardinality").toString(),
            QStringLiteral("many-to-one"));

        // One letter separates recipez from recipes, close enough for a suggestion. The hint names
        // the schema as well, as the error message does.
        const ApiResponse misspelt = send(Who::Ann, "GET", "/recipez");
        QCOMPARE(QJsonDocument::fromJson(misspelt.body).object().value(u"hint").toString(),
                 QStringLiteral("Perhaps you meant the table 'public.recipes'"));
    }

    // Rows for requests that ask for one object. Any number of rows other than one is a 406, and
    // for writes that is only known after the statement has run, so the change must be undone. The
    // check query therefore matters as much as the answer.
    void singleObject_data() {
        addRequestColumns();
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QByteArray>("check"); // SQL run afterwards as superuser
        QTest::addColumn<QByteArray>("checkValue");

        // The superuser is not held back by row rules, so this counts the recipes of all families.
        // Four exist at the start; a row that expects 4 claims that nothing was added, and the
        // successful insert expects 5.
        const QByteArray noChange = "select count(*) from recipes";
        const QByteArray none =
            "{`code`:`PGRST116`,`details`:`The result contains 0 rows`,"
            "`hint`:null,`message`:`Cannot coerce the result to a single JSON object`}";
        QTest::newRow("one row: a bare object")
            << Who::Ann << QByteArray("GET") << "/families" << QByteArray("select=*&id=eq.@smiths")
            << QByteArray(acceptObject) << QByteArray() << 200
            << QByteArray(
                   "{`id`:`@smiths`,`name`:`Smiths`,`created_at`:`2024-01-01T00:00:00+00:00`}")
            << noChange << QByteArray("4");
        // The goulash exists but is hidden from Ann. She gets the same answer as for an id that
        // does not exist, with 0 rows in the details.
        QTest::newRow("no row") << Who::Ann << QByteArray("GET") << "/recipes"
                                << QByteArray("select=*&id=eq.@goulash") << QByteArray(acceptObject)
                                << QByteArray() << 406 << none << noChange << QByteArray("4");
        QTest::newRow("several rows")
            << Who::Ann << QByteArray("GET") << "/recipes" << QByteArray("family_id=eq.@smiths")
            << QByteArray(acceptObject) << QByteArray() << 406
            << QByteArray("{`code`:`PGRST116`,`details`:`The result contains 3 rows`,`hint`:null,"
                          "`message`:`Cannot coerce the result to a single JSON object`}")
            << noChange << QByteArray("4");
        // Servings and ingredients are not in the body, so the answer can only come from the
        // stored row: the defaults 4 and []. The two preferences arrive as separate header lines,
        // split by addHeaders().
        QTest::newRow("insert returning the row, with the defaults the database chose")
            << Who::Ann << QByteArray("POST") << "/recipes"
            << QByteArray("select=title,servings,ingredients")
            << QByteArray(
                   "accept: application/vnd.pgrst.object+json\nprefer: return=representation")
            << QByteArray("{`family_id`:`@smiths`,`title`:`Suppe`,`calories_kcal`:null}") << 201
            << QByteArray("{`title`:`Suppe`,`servings`:4,`ingredients`:[]}") << noChange
            << QByteArray("5");
        // Both recipes are valid and would be stored. Only when the result is counted does it show
        // that two rows do not fit into one object, so the insert has to be rolled back and the
        // count stays at 4.
        QTest::newRow("insert of two rows asked as one object is undone")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray("select=title")
            << QByteArray(
                   "accept: application/vnd.pgrst.object+json\nprefer: return=representation")
            << QByteArray(
                   "[{`family_id`:`@smiths`,`title`:`A`},{`family_id`:`@smiths`,`title`:`B`}]")
            << 406
            << QByteArray("{`code`:`PGRST116`,`details`:`The result contains 2 rows`,`hint`:null,"
                          "`message`:`Cannot coerce the result to a single JSON object`}")
            << noChange << QByteArray("4");
        QTest::newRow("update returning the changed row")
            << Who::Ann << QByteArray("PATCH") << "/recipes"
            << QByteArray("id=eq.@soup&select=title,servings")
            << QByteArray(
                   "accept: application/vnd.pgrst.object+json\nprefer: return=representation")
            << QByteArray("{`title`:`Linsensuppe`,`servings`:6}") << 200
            << QByteArray("{`title`:`Linsensuppe`,`servings`:6}")
            << QByteArray("select title from recipes where id = '" +
                          QByteArray(RestTestDatabase::soup) + "'")
            << QByteArray("Linsensuppe");
        // The filter finds nothing that Ben may see. The check collects titles that begin with S,
        // among them Stolen if the update had gone through. None of the prepared titles does, so
        // string_agg() has no input and returns NULL, which is read as an empty value.
        QTest::newRow("update of a row hidden by the row rules: 406, nothing created")
            << Who::Ben << QByteArray("PATCH") << "/recipes" << QByteArray("id=eq.@soup&select=*")
            << QByteArray(
                   "accept: application/vnd.pgrst.object+json\nprefer: return=representation")
            << QByteArray("{`title`:`Stolen`}") << 406 << none
            << QByteArray("select string_agg(title, ',' order by title) from recipes where title "
                          "like 'S%'")
            << QByteArray();
        // No representation is requested here, and still the accept header alone demands exactly
        // one row. Three recipes match, so none of them may keep the new value of 1 serving.
        QTest::newRow("update matching several rows is undone")
            << Who::Ann << QByteArray("PATCH") << "/recipes" << QByteArray("family_id=eq.@smiths")
            << QByteArray(acceptObject) << QByteArray("{`servings`:1}") << 406
            << QByteArray("{`code`:`PGRST116`,`details`:`The result contains 3 rows`,`hint`:null,"
                          "`message`:`Cannot coerce the result to a single JSON object`}")
            << QByteArray("select count(*) from recipes where servings = 1") << QByteArray("0");
        // Older clients ask for one object on writes and read a 406 about "0 rows" as "none".
        QTest::newRow("delete of nothing asked as one object")
            << Who::Ann << QByteArray("DELETE") << "/recipes" << QByteArray("id=eq.@goulash")
            << QByteArray(acceptObject) << QByteArray() << 406 << none << noChange
            << QByteArray("4");
    }
    void singleObject() {
        QFETCH(Who, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, check);
        QFETCH(QByteArray, checkValue);
        const ApiResponse response = send(who, method, path, query, headers, body);
        QVERIFY2(response.status == status, response.body.constData());
        QVERIFY2(sameJson(response.body, json(expected)), response.body.constData());
        // The object media type is only expected when a row is delivered. A 406 has an error as
        // its body, and its content type is not checked here.
        if (status == 200 || status == 201)
            QCOMPARE(header(response, "content-type"),
                     QByteArray("application/vnd.pgrst.object+json; charset=utf-8"));
        QCOMPARE(db_->scalar(check), checkValue);
    }

    // Each row describes the answer and then the state left in the database, read by a separate
    // query. The second half is needed because many writes answer with no body, and 204 is also
    // correct when no row matched.
    void writes_data() {
        addRequestColumns();
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected"); // the answer; empty for no body
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<QByteArray>("checkValue");

        // Lists the shopping items in order of creation as text:amount:checked, for example
        // Milch:1 l:true for the prepared one. Without coalesce() an item without an amount would
        // make its whole text NULL, and string_agg() would leave it out unnoticed.
        const QByteArray items =
            "select string_agg(text || ':' || coalesce(amount, 'NULL') || ':' || "
            "is_checked, ',' order by id) from shopping_items";
        QTest::newRow("insert, nothing returned")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray() << QByteArray()
            << QByteArray("{`family_id`:`@smiths`,`title`:`Soup`,`categories`:[`Snack`]}") << 201
            << QByteArray()
            << QByteArray(
                   "select servings || ' ' || categories::text || ' ' || (created_by is null) "
                   "from recipes where title = 'Soup'")
            << QByteArray("4 [\"Snack\"] true");
        // The answer must keep the order of the request, B before A. The titles are chosen so that
        // sorting by title would be noticed.
        QTest::newRow("bulk insert returning rows in order")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray("select=title,servings")
            << QByteArray("prefer: return=representation")
            << QByteArray("[{`family_id`:`@smiths`,`title`:`B`,`servings`:3},"
                          "{`family_id`:`@smiths`,`title`:`A`,`servings`:5}]")
            << 201 << QByteArray("[{`title`:`B`,`servings`:3},{`title`:`A`,`servings`:5}]")
            << QByteArray("select count(*) from recipes") << QByteArray("6");
        // The columns list decides which keys count. Salz has no amount, so that becomes NULL. It
        // does send is_checked as true, but the key is not listed, so the value is ignored and the
        // column default false is stored.
        QTest::newRow("bulk insert with columns: a left-out key is NULL")
            << Who::Ann << QByteArray("POST") << "/shopping_items"
            << QByteArray("columns=%22family_id%22%2C%22text%22%2C%22amount%22") << QByteArray()
            << QByteArray("[{`family_id`:`@smiths`,`text`:`Eier`,`amount`:`6`},"
                          "{`family_id`:`@smiths`,`text`:`Salz`,`is_checked`:true}]")
            << 201 << QByteArray() << items
            << QByteArray("Milch:1 l:true,Eier:6:false,Salz:NULL:false");
        // The id is listed in columns but present in neither object, so both rows need the
        // default, which numbers them 2 and 3. Salz also lacks is_checked and gets false. Without
        // missing=default both would be NULL and the not-null constraint would refuse the insert,
        // as in errors_data().
        QTest::newRow("bulk insert with missing=default: a left-out key takes the default")
            << Who::Ann << QByteArray("POST") << "/shopping_items"
            << QByteArray("columns=family_id,text,is_checked,id")
            << QByteArray("prefer: missing=default, return=representation")
            << QByteArray("[{`family_id`:`@smiths`,`text`:`Eier`,`is_checked`:true},"
                          "{`family_id`:`@smiths`,`text`:`Salz`}]")
            << 201
            << QByteArray(
                   "[{`id`:2,`family_id`:`@smiths`,`text`:`Eier`,`amount`:null,`is_checked`:true,"
                   "`created_by`:null,`checked_by`:null},"
                   "{`id`:3,`family_id`:`@smiths`,`text`:`Salz`,`amount`:null,`is_checked`:false,"
                   "`created_by`:null,`checked_by`:null}]")
            << items << QByteArray("Milch:1 l:true,Eier:NULL:true,Salz:NULL:false");
        // An INSERT with an empty list of values is not valid SQL, so this case must be handled
        // apart from others. It counts as a success that created nothing.
        QTest::newRow("insert of an empty array")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray()
            << QByteArray("prefer: return=representation") << QByteArray("[]") << 201
            << QByteArray("[]") << QByteArray("select count(*) from recipes") << QByteArray("4");
        // Ann already has the soup as a favourite, so the count stays at 1. Nothing is returned,
        // and the expected status is 201 even though the row was merged; upsertTwice() shows 200
        // for a merge that returns its row.
        QTest::newRow("upsert with on_conflict merges an existing pair")
            << Who::Ann << QByteArray("POST") << "/recipe_favorites"
            << QByteArray("on_conflict=user_id%2Crecipe_id")
            << QByteArray("prefer: resolution=merge-duplicates")
            << QByteArray("{`user_id`:`@ann`,`recipe_id`:`@soup`}") << 201 << QByteArray()
            << QByteArray("select count(*) from recipe_favorites") << QByteArray("1");
        // No on_conflict is given, so the primary key decides what a duplicate is. The soup pair
        // exists and is skipped, and only the pie comes back because a skipped row is not part of
        // the result.
        QTest::newRow("upsert ignoring duplicates returns only new rows")
            << Who::Ann << QByteArray("POST") << "/recipe_favorites"
            << QByteArray("select=recipe_id")
            << QByteArray("prefer: resolution=ignore-duplicates,return=representation")
            << QByteArray(
                   "[{`user_id`:`@ann`,`recipe_id`:`@soup`},{`user_id`:`@ann`,`recipe_id`:`@pie`}]")
            << 201 << QByteArray("[{`recipe_id`:`@pie`}]")
            << QByteArray("select count(*) from recipe_favorites") << QByteArray("2");
        // A merge writes only the columns that were sent. The title changes, while the servings
        // keep the stored value 2; the default of 4 would mean that the row had been replaced.
        QTest::newRow("upsert merging by primary key changes the row")
            << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray("select=title")
            << QByteArray("prefer: resolution=merge-duplicates, return=representation")
            << QByteArray("{`id`:`@pancakes`,`family_id`:`@smiths`,`title`:`Crêpes`}") << 200
            << QByteArray("[{`title`:`Crêpes`}]")
            << QByteArray("select title || ' ' || servings from recipes where id = '" +
                          QByteArray(RestTestDatabase::pancakes) + "'")
            << QByteArray("Crêpes 2");
        // The expected text follows PostgreSQL's own way of printing jsonb, with a space after
        // each colon and comma. The empty pair of backticks is an empty string and must stay
        // different from the null sent for the calories.
        QTest::newRow("update, nothing returned; jsonb and null values")
            << Who::Ann << QByteArray("PATCH") << "/recipes" << QByteArray("id=eq.@soup")
            << QByteArray()
            << QByteArray("{`ingredients`:[{`name`:`Salz`,`amount`:``}],`calories_kcal`:null,"
                          "`title`:`Linsensuppe`}")
            << 204 << QByteArray()
            << QByteArray("select title || ' ' || ingredients::text || ' ' || "
                          "coalesce(calories_kcal::text, 'NULL') from recipes where id = '" +
                          QByteArray(RestTestDatabase::soup) + "'")
            << QByteArray("Linsensuppe [{\"name\": \"Salz\", \"amount\": \"\"}] NULL");
        // A hidden row is simply not matched: 200 with an empty array, no error. The answer is the
        // same for a row that does not exist, so Ben learns nothing from it.
        QTest::newRow("update of a row hidden by the row rules changes nothing")
            << Who::Ben << QByteArray("PATCH") << "/recipes" << QByteArray("id=eq.@soup")
            << QByteArray("prefer: return=representation") << QByteArray("{`title`:`Stolen`}")
            << 200 << QByteArray("[]")
            << QByteArray("select count(*) from recipes where title = 'Stolen'") << QByteArray("0");
        QTest::newRow("update with two filters, as the list's check box does")
            << Who::Ann << QByteArray("PATCH") << "/shopping_items"
            << QByteArray("family_id=eq.@smiths&text=eq.Milch") << QByteArray()
            << QByteArray("{`is_checked`:false}") << 204 << QByteArray() << items
            << QByteArray("Milch:1 l:false");
        // An empty object gives no column to set, and UPDATE without a SET list is not valid SQL.
        // It is expected to succeed with 204 and leave the row alone.
        QTest::newRow("empty update body touches nothing")
            << Who::Ann << QByteArray("PATCH") << "/recipes" << QByteArray("id=eq.@soup")
            << QByteArray() << QByteArray("{}") << 204 << QByteArray()
            << QByteArray("select title from recipes where id = '" +
                          QByteArray(RestTestDatabase::soup) + "'")
            << QByteArray("Lentil soup");
        // Some clients send a JSON content type even without a body. The empty body must not be
        // parsed on that account and reported as malformed.
        QTest::newRow("delete, nothing returned")
            << Who::Ann << QByteArray("DELETE") << "/recipes" << QByteArray("id=eq.@pancakes")
            << QByteArray("content-type: application/json") << QByteArray() << 204 << QByteArray()
            << QByteArray("select count(*) from recipes") << QByteArray("3");
        // Of the three Smiths recipes, soup with 4 and Pancakes with 2 servings are below 5, the
        // pie with 8 is not. The pie and Goulash remain, hence 2. The order parameter sorts the
        // returned rows and does not limit the delete.
        QTest::newRow("delete returning the rows")
            << Who::Ann << QByteArray("DELETE") << "/recipes"
            << QByteArray("family_id=eq.@smiths&servings=lt.5&select=title&order=title")
            << QByteArray("prefer: return=representation") << QByteArray() << 200
            << QByteArray("[{`title`:`Lentil soup`},{`title`:`Pancakes`}]")
            << QByteArray("select count(*) from recipes") << QByteArray("2");
        QTest::newRow("delete with two filters, as removing a favourite does")
            << Who::Ann << QByteArray("DELETE") << "/recipe_favorites"
            << QByteArray("user_id=eq.@ann&recipe_id=eq.@soup") << QByteArray() << QByteArray()
            << 204 << QByteArray() << QByteArray("select count(*) from recipe_favorites")
            << QByteArray("0");
        QTest::newRow("delete of checked items only")
            << Who::Ann << QByteArray("DELETE") << "/shopping_items"
            << QByteArray("family_id=eq.@smiths&is_checked=eq.true") << QByteArray() << QByteArray()
            << 204 << QByteArray() << QByteArray("select count(*) from shopping_items")
            << QByteArray("0");
        QTest::newRow("delete of rows hidden by the row rules is no error")
            << Who::Ben << QByteArray("DELETE") << "/recipes" << QByteArray("id=eq.@soup")
            << QByteArray() << QByteArray() << 204 << QByteArray()
            << QByteArray("select count(*) from recipes") << QByteArray("4");
        // Where no policy allows deletion, PostgreSQL lets the statement match no row and raises
        // no error. The client gets 204 although all three families are still there.
        QTest::newRow("delete without a delete policy is no error either")
            << Who::Ann << QByteArray("DELETE") << "/families" << QByteArray("id=eq.@smiths")
            << QByteArray() << QByteArray() << 204 << QByteArray()
            << QByteArray("select count(*) from families") << QByteArray("3");
    }
    void writes() {
        QFETCH(Who, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, check);
        QFETCH(QByteArray, checkValue);
        const ApiResponse response = send(who, method, path, query, headers, body);
        QVERIFY2(response.status == status, response.body.constData());
        // No body has to mean zero bytes. This is checked directly because sameJson() would also
        // take a body of blanks as equal to an empty expectation.
        if (expected.isEmpty())
            QVERIFY2(response.body.isEmpty(), response.body.constData());
        else
            QVERIFY2(sameJson(response.body, json(expected)), response.body.constData());
        QCOMPARE(db_->scalar(check), checkValue);
    }

    // The same pair twice: 201 when it was inserted, 200 when it was merged.
    void upsertTwice() {
        // This pair is new, while the prepared favourite is Ann's soup. The first call inserts,
        // the second meets its own row, so the table ends with two rows and not three.
        const QByteArray body = "{`user_id`:`@ann`,`recipe_id`:`@pancakes`}";
        const QByteArray prefer = "prefer: resolution=merge-duplicates, return=representation";
        const QByteArray row = "[{`user_id`:`@ann`,`recipe_id`:`@pancakes`}]";
        const ApiResponse first =
            send(Who::Ann, "POST", "/recipe_favorites", "select=*", prefer, body);
        QCOMPARE(first.status, 201);
        QVERIFY(sameJson(first.body, json(row)));
        // The header repeats the preferences that were honoured, so a client can tell that its
        // request was read as an upsert and not as a plain insert.
        QCOMPARE(header(first, "preference-applied"),
                 QByteArray("resolution=merge-duplicates, return=representation"));
        const ApiResponse second =
            send(Who::Ann, "POST", "/recipe_favorites", "select=*", prefer, body);
        QCOMPARE(second.status, 200);
        QVERIFY(sameJson(second.body, json(row)));
        QCOMPARE(db_->scalar("select count(*) from recipe_favorites"), QByteArray("2"));
    }

    // Calls functions below /rpc/. For POST the arguments come from the body and the query string
    // shapes the result; for GET both share the query string, so a name that matches a parameter
    // is an argument and other names are filters.
    void rpc_data() {
        addRequestColumns();
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected"); // JSON; empty for no body; a code for errors

        // Only a is sent, and 2 gives 3, so the left-out parameter has taken its default of 1. A
        // scalar result is bare JSON, not wrapped in an object or an array.
        QTest::newRow("scalar") << Who::Ann << QByteArray("POST") << "/rpc/add_numbers"
                                << QByteArray() << QByteArray() << QByteArray("{`a`:2}") << 200
                                << QByteArray("3");
        // Several functions may share a name, and the set of argument names picks one. Only a
        // version that knows c fits here, and 1 + 2 + 3 gives 6.
        QTest::newRow("overload chosen by the argument names")
            << Who::Ann << QByteArray("POST") << "/rpc/add_numbers" << QByteArray() << QByteArray()
            << QByteArray("{`a`:1,`b`:2,`c`:3}") << 200 << QByteArray("6");
        QTest::newRow("arguments in the query string")
            << Who::Ann << QByteArray("GET") << "/rpc/add_numbers" << QByteArray("a=2&b=5")
            << QByteArray() << QByteArray() << 200 << QByteArray("7");
        // The function returns the family's recipes, and the query string then works on them as on
        // a table: more than 2 servings drops Pancakes, and the title orders the remaining two.
        QTest::newRow("set of rows with select, filter and order")
            << Who::Ann << QByteArray("POST") << "/rpc/family_recipes"
            << QByteArray("select=title&servings=gt.2&order=title") << QByteArray()
            << QByteArray("{`fid`:`@smiths`}") << 200
            << QByteArray("[{`title`:`Lentil soup`},{`title`:`Mum's apple pie, v2 (new)`}]");
        QTest::newRow("rows of a table type embed like the table")
            << Who::Ann << QByteArray("POST") << "/rpc/family_recipes"
            << QByteArray("select=title,profiles(display_name)&title=eq.Pancakes") << QByteArray()
            << QByteArray("{`fid`:`@smiths`}") << 200
            << QByteArray("[{`title`:`Pancakes`,`profiles`:null}]");
        // The function runs with the rights of its caller. Ben passes the id of a family he is not
        // in, and the row rules leave nothing, which is an empty set and no error.
        QTest::newRow("the row rules apply inside the function")
            << Who::Ben << QByteArray("POST") << "/rpc/family_recipes" << QByteArray("select=title")
            << QByteArray() << QByteArray("{`fid`:`@smiths`}") << 200 << QByteArray("[]");
        QTest::newRow("table result")
            << Who::Service << QByteArray("POST") << "/rpc/recipe_counts"
            << QByteArray("order=recipes") << QByteArray() << QByteArray("{}") << 200
            << QByteArray(
                   "[{`family_id`:`@jones`,`recipes`:1},{`family_id`:`@smiths`,`recipes`:3}]");
        // A function declared to return one row gives an object without the special accept header.
        // One that returns a set gives an array, even when it holds a single row.
        QTest::newRow("one composite: an object")
            << Who::Ann << QByteArray("POST") << "/rpc/first_recipe" << QByteArray("select=title")
            << QByteArray() << QByteArray("{`fid`:`@smiths`}") << 200
            << QByteArray("{`title`:`Mum's apple pie, v2 (new)`}");
        // With a single unnamed JSON parameter the keys of the body are data, not argument names.
        // The body must arrive whole, including the null.
        QTest::newRow("one unnamed jsonb parameter takes the body")
            << Who::Ann << QByteArray("POST") << "/rpc/echo" << QByteArray() << QByteArray()
            << QByteArray("{`x`:[1,2],`y`:null}") << 200 << QByteArray("{`x`:[1,2],`y`:null}");
        QTest::newRow("set of scalars, empty body")
            << Who::Anon << QByteArray("POST") << "/rpc/letters" << QByteArray() << QByteArray()
            << QByteArray() << 200 << QByteArray("[`a`,`b`]");
        QTest::newRow("runs as the caller's role with the caller's claims")
            << Who::Ann << QByteArray("POST") << "/rpc/whoami" << QByteArray() << QByteArray()
            << QByteArray("{}") << 200 << QByteArray("{`role`:`authenticated`,`sub`:`@ann`}");
        QTest::newRow("anon has no subject")
            << Who::Anon << QByteArray("POST") << "/rpc/whoami" << QByteArray() << QByteArray()
            << QByteArray("{}") << 200 << QByteArray("{`role`:`anon`,`sub`:null}");
        QTest::newRow("void") << Who::Ann << QByteArray("POST") << "/rpc/touch_family"
                              << QByteArray() << QByteArray() << QByteArray("{`fid`:`@smiths`}")
                              << 204 << QByteArray();
        QTest::newRow("unknown function")
            << Who::Ann << QByteArray("POST") << "/rpc/create_famly" << QByteArray() << QByteArray()
            << QByteArray("{`family_name`:`x`}") << 404 << QByteArray("PGRST202");
        QTest::newRow("unknown argument name")
            << Who::Ann << QByteArray("POST") << "/rpc/create_family" << QByteArray()
            << QByteArray() << QByteArray("{`name`:`x`}") << 404 << QByteArray("PGRST202");
        // A missing argument without a default counts as no matching function, so the answer is
        // 404 with PGRST202 and not a database error about the call.
        QTest::newRow("missing argument")
            << Who::Ann << QByteArray("POST") << "/rpc/add_numbers" << QByteArray() << QByteArray()
            << QByteArray("{}") << 404 << QByteArray("PGRST202");
        QTest::newRow("raised exception")
            << Who::Ann << QByteArray("POST") << "/rpc/create_family" << QByteArray()
            << QByteArray() << QByteArray("{`family_name`:`  `}") << 400 << QByteArray("P0001");
        // An error code made of PT and three digits lets a function choose the HTTP status itself:
        // PT418 gives 418.
        QTest::newRow("status chosen by the function")
            << Who::Ann << QByteArray("POST") << "/rpc/teapot" << QByteArray() << QByteArray()
            << QByteArray("{}") << 418 << QByteArray("PT418");
        QTest::newRow("no execute grant for anon")
            << Who::Anon << QByteArray("POST") << "/rpc/create_family" << QByteArray()
            << QByteArray() << QByteArray("{`family_name`:`x`}") << 401 << QByteArray("42501");
        // GET and HEAD are meant to read only, and browsers or caches may repeat them. A function
        // that PostgreSQL marks as volatile may write, so it has to be called by POST.
        QTest::newRow("a volatile function is not run by GET")
            << Who::Ann << QByteArray("GET") << "/rpc/touch_family" << QByteArray("fid=@smiths")
            << QByteArray() << QByteArray() << 405 << QByteArray("PGRST101");
        QTest::newRow("nor by HEAD")
            << Who::Ann << QByteArray("HEAD") << "/rpc/touch_family" << QByteArray("fid=@smiths")
            << QByteArray() << QByteArray() << 405 << QByteArray("PGRST101");
        QTest::newRow("a stable function still is")
            << Who::Ann << QByteArray("GET") << "/rpc/whoami" << QByteArray() << QByteArray()
            << QByteArray() << 200 << QByteArray("{`role`:`authenticated`,`sub`:`@ann`}");
        // The function has no parameter d, so d=eq.2 is read as a filter on the result. A scalar
        // has no columns to compare, which gives the unknown-column code 42703.
        QTest::newRow("a scalar result has no columns to filter")
            << Who::Ann << QByteArray("GET") << "/rpc/add_numbers" << QByteArray("a=1&d=eq.2")
            << QByteArray() << QByteArray() << 400 << QByteArray("42703");
        QTest::newRow("not an object")
            << Who::Ann << QByteArray("POST") << "/rpc/add_numbers" << QByteArray() << QByteArray()
            << QByteArray("[1]") << 400 << QByteArray("PGRST102");
    }
    void rpc() {
        QFETCH(Who, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        const ApiResponse response = send(who, method, path, query, headers, body);
        QVERIFY2(response.status == status, response.body.constData());
        // The meaning of expected depends on the status: for an error it is the bare code and not
        // JSON, an empty value demands neither a body nor a content type, and the remaining values
        // are JSON in shorthand.
        if (status >= 400)
            QCOMPARE(errorCode(response), expected);
        else if (expected.isEmpty())
            QVERIFY(response.body.isEmpty() && header(response, "content-type").isEmpty());
        else
            QVERIFY2(sameJson(response.body, json(expected)), response.body.constData());
    }

    void rpcWritesAndErrors() {
        const ApiResponse created = send(Who::Ann, "POST", "/rpc/create_family", {},
                                         "content-profile: public", "{`family_name`:` Müllers `}");
        QCOMPARE(created.status, 200);
        // The function answers with a JSON string, quotes included. Brackets make it a document
        // that Qt can parse, as in sameJson(), and reading the first element removes the quotes. A
        // uuid in text form has 36 characters.
        const QByteArray id =
            QJsonDocument::fromJson('[' + created.body + ']').array().first().toString().toUtf8();
        QCOMPARE(id.size(), 36);
        // One query proves three effects: the blanks around the name were removed, a membership
        // was created in the same call, and the caller became its owner. Without that membership
        // the join would find nothing.
        QCOMPARE(db_->scalar("select f.name || ' ' || m.role || ' ' || m.user_id from families f "
                             "join family_members m on m.family_id = f.id where f.id = '" +
                             id + "'"),
                 "Müllers owner " + QByteArray(RestTestDatabase::ann));

        // rpc_data() has only shown that this function answers 204. Here the stored name is read
        // back, to show that a function called by POST may write and that its change is committed.
        send(Who::Ann, "POST", "/rpc/touch_family", {}, {}, "{`fid`:`@smiths`}");
        QCOMPARE(db_->scalar("select name from families where id = '" +
                             QByteArray(RestTestDatabase::smiths) + "'"),
                 QByteArray("Smiths!"));

        // The function supplies message, details and hint itself. All three must reach the client
        // unchanged next to the general code P0001.
        const ApiResponse raised =
            send(Who::Ann, "POST", "/rpc/create_family", {}, {}, "{`family_name`:``}");
        QVERIFY(sameJson(raised.body, json("{`code`:`P0001`,`details`:`family_name is blank`,"
                                           "`hint`:`Give it a name`,`message`:`Name fehlt`}")));

        const ApiResponse misnamed =
            send(Who::Ann, "POST", "/rpc/create_family", {}, {}, "{`name`:`x`}");
        QVERIFY(sameJson(
            misnamed.body,
            json(
                "{`code`:`PGRST202`,"
                "`details`:`Searched for the function public.create_family with parameters name or "
                "with a single unnamed json/jsonb parameter, but no matches were found in the "
                "schema cache.`,"
                "`hint`:`Perhaps you meant to call the function public.create_family(family_name)`,"
                "`message`:`Could not find the function public.create_family(name) in the schema "
                "cache`}")));
    }

    // Request text that looks like SQL never runs as SQL: it names nothing that exists, or it
    // is a value compared as a value. Either way no row changes.
    void hostileText_data() {
        addRequestColumns();
        QTest::addColumn<int>("status");
        // Only an upsert has a use for on_conflict, so the row that puts a fragment there needs
        // this preference to have the parameter read.
        const QByteArray merge = "prefer: resolution=merge-duplicates";
        QTest::newRow("table") << Who::Ann << QByteArray("GET") << "/recipes;delete from recipes"
                               << QByteArray() << QByteArray() << QByteArray() << 404;
        // The double quote would close a quoted identifier if the name were pasted into the
        // statement as it is. It has to be looked up as a whole and found unknown.
        QTest::newRow("table with a quote")
            << Who::Ann << QByteArray("DELETE") << "/recipes\" where true; delete from recipes; --"
            << QByteArray() << QByteArray() << QByteArray() << 404;
        QTest::newRow("select") << Who::Ann << QByteArray("GET") << "/recipes"
                                << QByteArray("select=id,(delete from recipes returning 1)")
                                << QByteArray() << QByteArray() << 400;
        QTest::newRow("select, quoted name")
            << Who::Ann << QByteArray("GET") << "/recipes"
            << QByteArray("select=%22id%22 from recipes; delete from recipes; --%22")
            << QByteArray() << QByteArray() << 400;
        QTest::newRow("select, quoted column name")
            << Who::Ann << QByteArray("GET") << "/recipes"
            << QByteArray("select=%22title) from recipes; delete from recipes; --%22")
            << QByteArray() << QByteArray() << 400;
        QTest::newRow("embed name")
            << Who::Ann << QByteArray("GET") << "/recipes"
            << QByteArray("select=title,%22families; delete from recipes%22(name)") << QByteArray()
            << QByteArray() << 400;
        QTest::newRow("embed hint")
            << Who::Ann << QByteArray("GET") << "/recipes"
            << QByteArray("select=title,profiles!%22x; delete from recipes%22(display_name)")
            << QByteArray() << QByteArray() << 400;
        QTest::newRow("filter column")
            << Who::Ann << QByteArray("DELETE") << "/recipes"
            << QByteArray("title%22 or true or %22x=eq.1") << QByteArray() << QByteArray() << 400;
        // The text is handed over as a value for a uuid column and fails the conversion, so the
        // request ends with 400. The same kind of text on a text column, in the next row, is a
        // valid value that equals no title: the delete succeeds with 204 and removes nothing.
        QTest::newRow("filter value on a uuid")
            << Who::Ann << QByteArray("DELETE") << "/recipes"
            << QByteArray("id=eq.' or true; delete from recipes; --") << QByteArray()
            << QByteArray() << 400;
        QTest::newRow("filter value on text is only a value")
            << Who::Ann << QByteArray("DELETE") << "/recipes" << QByteArray("title=eq.x' or '1'='1")
            << QByteArray() << QByteArray() << 204;
        QTest::newRow("in list item")
            << Who::Ann << QByteArray("DELETE") << "/recipes"
            << QByteArray("id=in.(1) or true; --)") << QByteArray() << QByteArray() << 400;
        QTest::newRow("is keyword")
            << Who::Ann << QByteArray("DELETE") << "/recipes" << QByteArray("title=is.null or true")
            << QByteArray() << QByteArray() << 400;
        // PostgreSQL text cannot hold a zero byte, and a C string ends at one. Cut off there, the
        // filter would read title not equal to a, which matches each recipe Ann can see, so the
        // value has to be refused and not shortened.
        QTest::newRow("NUL byte in a value")
            << Who::Ann << QByteArray("DELETE") << "/recipes" << QByteArray("title=neq.a%00b")
            << QByteArray() << QByteArray() << 400;
        QTest::newRow("order") << Who::Ann << QByteArray("GET") << "/recipes"
                               << QByteArray("order=title; delete from recipes") << QByteArray()
                               << QByteArray() << 400;
        QTest::newRow("limit") << Who::Ann << QByteArray("GET") << "/recipes"
                               << QByteArray("limit=1; delete from recipes") << QByteArray()
                               << QByteArray() << 400;
        QTest::newRow("on_conflict")
            << Who::Ann << QByteArray("POST") << "/recipe_favorites"
            << QByteArray("on_conflict=user_id) do nothing; delete from recipes; --") << merge
            << QByteArray("{`user_id`:`@ann`,`recipe_id`:`@pie`}") << 400;
        QTest::newRow("columns") << Who::Ann << QByteArray("POST") << "/recipes"
                                 << QByteArray("columns=title) select 1; delete from recipes; --")
                                 << QByteArray() << QByteArray("[{`title`:`x`}]") << 400;
        // In the C++ literal the backslash and backtick become an escaped quote in the JSON, so
        // the key holds a real double quote once it is parsed. It is compared with the column
        // names and found unknown.
        QTest::newRow("body key") << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray()
                                  << QByteArray()
                                  << QByteArray(
                                         "{`title\\`) values ('x'); delete from recipes; --`:`x`}")
                                  << 400;
        QTest::newRow("update key")
            << Who::Ann << QByteArray("PATCH") << "/recipes" << QByteArray("id=eq.@soup")
            << QByteArray() << QByteArray("{`title = 'x', servings`:1}") << 400;
        QTest::newRow("function name")
            << Who::Ann << QByteArray("POST") << "/rpc/letters(); delete from recipes; --"
            << QByteArray() << QByteArray() << QByteArray("{}") << 404;
        QTest::newRow("argument name")
            << Who::Ann << QByteArray("POST") << "/rpc/add_numbers" << QByteArray() << QByteArray()
            << QByteArray("{`a => 1); delete from recipes; --`:1}") << 404;
        // The argument name is right, so the function is found. The value then fails as a number,
        // which is why 400 is expected here and 404 in the row above.
        QTest::newRow("argument value")
            << Who::Ann << QByteArray("POST") << "/rpc/add_numbers" << QByteArray() << QByteArray()
            << QByteArray("{`a`:`1); delete from recipes; --`}") << 400;
        QTest::newRow("profile") << Who::Ann << QByteArray("GET") << "/recipes" << QByteArray()
                                 << QByteArray("accept-profile: public; delete from recipes")
                                 << QByteArray() << 406;
    }
    void hostileText() {
        QFETCH(Who, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // A status alone would not show whether a second statement ran along with the refused one.
        // The comparison at the end does, and it also covers the delete that is expected to
        // succeed.
        const QByteArray before = db_->fingerprint();
        const ApiResponse response = send(who, method, path, query, headers, body);
        QVERIFY2(response.status == status, response.body.constData());
        // Refusals must be regular errors with a code. errorCode() gives an empty text for other
        // bodies, so a bare failure page would be noticed here.
        if (status >= 400)
            QVERIFY2(!errorCode(response).isEmpty(), response.body.constData());
        QCOMPARE(db_->fingerprint(), before);
    }

    // Names far longer than any name in the catalog are refused without looking for a close
    // one, and quoted only in part.
    void longNamesAreRefusedCheaply_data() {
        addRequestColumns();
        QTest::addColumn<int>("status");
        // 400 KiB, that is 409,600 characters. Comparing a name of this size with each known name
        // for similarity would take long, and repeating it in an error would send it all back.
        const QByteArray name(400 * 1024, 'x');
        QTest::newRow("table") << Who::Ann << QByteArray("GET") << QString::fromLatin1(name)
                               << QByteArray() << QByteArray() << QByteArray() << 404;
        QTest::newRow("filter column") << Who::Ann << QByteArray("GET") << "/recipes"
                                       << name + "=eq.1" << QByteArray() << QByteArray() << 400;
        QTest::newRow("order column") << Who::Ann << QByteArray("GET") << "/recipes"
                                      << "order=" + name << QByteArray() << QByteArray() << 400;
        QTest::newRow("function") << Who::Ann << QByteArray("POST")
                                  << "/rpc/" + QString::fromLatin1(name) << QByteArray()
                                  << QByteArray() << QByteArray("{}") << 404;
        QTest::newRow("argument") << Who::Ann << QByteArray("POST") << "/rpc/add_numbers"
                                  << QByteArray() << QByteArray() << "{`" + name + "`:1}" << 404;
        QTest::newRow("body column") << Who::Ann << QByteArray("POST") << "/recipes" << QByteArray()
                                     << QByteArray() << "{`" + name + "`:1}" << 400;
    }
    void longNamesAreRefusedCheaply() {
        QFETCH(Who, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const ApiResponse response = send(who, method, path, query, headers, body);
        QCOMPARE(response.status, status);
        // A bound of 1024 bytes can only be met when the 409,600 characters are shortened in the
        // error. The failure text is cut to 300 bytes, so a failing test does not flood the log.
        QVERIFY2(response.body.size() < 1024, response.body.left(300).constData());
    }

    // Switching to the caller's role does not load the role's settings: its statement timeout
    // is set with each request.
    void statementTimeoutOfTheCallersRole_data() {
        QTest::addColumn<Who>("who");
        QTest::addColumn<QByteArray>("timeout");
        // The function returns the setting as text, so the JSON answer contains quotes. In
        // PostgreSQL a statement timeout of 0 means no limit.
        QTest::newRow("anon") << Who::Anon << QByteArray("\"3s\"");
        QTest::newRow("authenticated") << Who::Ann << QByteArray("\"8s\"");
        QTest::newRow("service role (none of its own)") << Who::Service << QByteArray("\"0\"");
    }
    void statementTimeoutOfTheCallersRole() {
        QFETCH(Who, who);
        QFETCH(QByteArray, timeout);
        // GET and POST are both tried, because each has to set the timeout for its own request.
        // GET carries no arguments and no body; POST sends an empty object.
        for (const QByteArray method : {"GET", "POST"}) {
            const ApiResponse response = send(who, method, "/rpc/current_timeout", {}, {},
                                              method == "POST" ? "{}" : QByteArray());
            QVERIFY2(response.status == 200, response.body.constData());
            QCOMPARE(response.body, timeout);
        }
    }

    // A failed request leaves the connection ready for the next one, outside any transaction
    // and back in its own role.
    void connectionStaysClean() {
        // Two failures of different kinds: first a row rule refuses the insert inside the
        // database, then a read succeeds in SQL but finds several families and cannot be delivered
        // as one object. Both must end their transaction.
        send(Who::Ann, "POST", "/recipes", {}, {}, "{`family_id`:`@jones`,`title`:`x`}");
        send(Who::Ann, "GET", "/recipes", {}, acceptObject);
        // Role and claims are transaction-local: seeing them reset means the transaction ended.
        const PgResult state = db_->serviceConnection().exec(
            "select current_user, coalesce(current_setting('request.jwt.claims', true), '')");
        QCOMPARE(state.value(0, 0), QByteArray("authenticator"));
        QCOMPARE(state.value(0, 1), QByteArray());
        // PostgreSQL refuses commands in a failed transaction until it is rolled back, so an
        // ordinary request that succeeds shows that the connection is usable again.
        QCOMPARE(send(Who::Ann, "GET", "/families", "select=name&order=name").status, 200);
    }

    // Tables created after start are unknown until the cache is reloaded; a snapshot taken
    // before stays as it was for whoever still holds it.
    void schemaReload() {
        // Changes the database behind the back of the cache. The grant is part of the setup:
        // without it the later read would fail for lack of permission, even with the table known.
        db_->execAsAdmin("create table notes (id int primary key, body text);"
                         "grant select on notes to authenticated;"
                         "insert into notes values (1, 'hallo');");
        // Keeps the old snapshot across the reload. The last check on it shows that a reload
        // provides a new one and does not alter the one a running request may be using.
        const auto before = db_->schema().current();
        QCOMPARE(send(Who::Ann, "GET", "/notes").status, 404);
        db_->reloadSchema();
        const ApiResponse response = send(Who::Ann, "GET", "/notes");
        QCOMPARE(response.status, 200);
        QVERIFY(sameJson(response.body, json("[{`id`:1,`body`:`hallo`}]")));
        QVERIFY(!before->table(QStringLiteral("notes")));
        // Leaves the database and the cache as the test found them. The second reload is needed
        // because the service would otherwise still know a table that is gone.
        db_->execAsAdmin("drop table notes");
        db_->reloadSchema();
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The .moc file is
// included because the class with Q_OBJECT is defined in a source file, and it has to come after
// the class.
QTEST_GUILESS_MAIN(TestRestService)
#include "test_rest_service.moc"
