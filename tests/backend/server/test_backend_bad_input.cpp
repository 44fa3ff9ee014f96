/*
 * Sends malformed, forged, oversized, slow and abandoned requests to one running server process
 * and checks the status codes, the number of statements left in PostgreSQL and the stored rows.
 * The setup signs up two users and creates a family with one recipe; their tokens and ids feed the
 * later tests. Ordinary calls go through rest(), while requests that stay incomplete or must run
 * side by side are written to raw sockets. The server and its rows are shared by the tests, so a
 * test that adds recipes deletes them again by their title pattern and leaves the recipe from the
 * setup in place.
 */
#include "backend_process.h"
#include "core/jwt.h"
#include "db/pg_connection.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>

using namespace zestrel::testing;

namespace {

// One request of hostileRequestsChangeNothing, which sends it with each of its tokens in each
// round.
struct Probe {
    QByteArray method;
    QString path; // below the server URL, query included (already encoded where it matters)
    QByteArray body;
    // When true, a status of 400 or above is demanded only for the forged, garbage and expired
    // tokens; without a token, or with the stranger's, any status from 1 to 499 passes.
    bool mustBeClientError; // false: any answer below 500 is fine (a harmless no-op)
};

QByteArray jsonOf(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Sends `head` (and nothing after it) on a connection of its own and returns the status of
// the answer, or 0 when none came within `timeoutMs`.
int statusForHead(const QString& base, const QByteArray& head, int timeoutMs = 10000) {
    const QUrl url(base);
    QTcpSocket socket;
    // QUrl::port() gives -1 when the URL names no port, so `base` has to carry one explicitly.
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(5000))
        return 0;
    socket.write(head);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // The first line break completes the status line, which is all that is needed. The short waits
    // of 200 ms let the loop notice the time limit and a closed connection.
    while (!answer.contains("\r\n") && clock.elapsed() < timeoutMs &&
           socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(200);
        answer += socket.readAll();
    }
    // Bytes that arrived before the peer closed stay readable after the disconnect, so a server
    // that answers and hangs up at once still has its status counted.
    answer += socket.readAll();
    // "HTTP/1.1 " is nine characters long, so "HTTP/1.1 413 ..." yields "413" and then 413. Any
    // other beginning counts as no answer.
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

} // namespace

// Hostile and broken requests never bring the server down, never answer 500 for a client's
// mistake and never change a row.
class BackendBadInputTest : public QObject {
    Q_OBJECT

    BackendProcess backend_;
    // Belongs to the user who creates the family and the recipe, and so is the token that
    // snapshot() reads with.
    QByteArray ownerToken_;
    // A valid token of a user who is not added to the owner's family: its requests pass the
    // signature check, so only the access rules keep them from the owner's rows.
    QByteArray strangerToken_;
    QString familyId_;
    QString recipeId_;

    // Headers for a client that holds the public key. A null token leaves out Authorization
    // altogether, which is how the tests send a request with no signed-in user.
    QList<QPair<QByteArray, QByteArray>> headers(const QByteArray& token) const {
        QList<QPair<QByteArray, QByteArray>> h{{"apikey", backend_.anonKey()},
                                               {"Content-Type", "application/json"}};
        if (!token.isNull())
            h.append({"Authorization", "Bearer " + token});
        return h;
    }

    // Returns the new user's access token, or an empty array when the answer holds none; the
    // caller checks for that, as the status is not looked at here.
    QByteArray signUp(const QString& email, const QString& name) {
        const auto result =
            httpRequest("POST", backend_.url() + QStringLiteral("/auth/v1/signup"), headers({}),
                        jsonOf({{"email", email},
                                {"password", "geheim123"},
                                {"data", QJsonObject{{"display_name", name}}}}));
        return result.json()["access_token"].toString().toUtf8();
    }

    // The path and query are appended as they stand, so the caller encodes them where needed.
    // Extra headers follow the standard ones and do not replace them.
    HttpResult rest(const QByteArray& method, const QString& pathAndQuery, const QByteArray& token,
                    const QByteArray& body = {}, QList<QPair<QByteArray, QByteArray>> extra = {}) {
        auto h = headers(token);
        h.append(extra);
        return httpRequest(method, backend_.url() + QStringLiteral("/rest/v1") + pathAndQuery, h,
                           body);
    }

    // Everything the owner can see: the whole test household.
    QByteArray snapshot() {
        QByteArray all;
        for (const char* table :
             {"families", "family_members", "profiles", "recipes", "recipe_favorites",
              "meal_plan_entries", "shopping_list_items", "app_versions"}) {
            // Sorting by creation time keeps the row order the same between two snapshots, which
            // are compared byte for byte.
            const auto result =
                rest("GET",
                     QStringLiteral("/%1?select=*&order=created_at.asc").arg(QLatin1String(table)),
                     ownerToken_);
            // A table whose sorted read is not answered with 200, for instance because it has no
            // created_at column, is read again unsorted.
            const auto fallback =
                result.status == 200
                    ? result
                    : rest("GET", QStringLiteral("/%1?select=*").arg(QLatin1String(table)),
                           ownerToken_);
            // The status is part of the text, so a table that stops being readable changes the
            // snapshot even if no row did.
            all += table + QByteArray(":") + QByteArray::number(fallback.status) + fallback.body +
                   '\n';
        }
        return all;
    }

    // 250 recipes in the owner's family, and a read over them that runs far longer than any
    // client waits (250 × 250 × 250 rows).
    void addSlowRows() {
        // All rows go into one array and one POST. The titles run from R0 to R249, so the callers
        // can remove them with `title=like.R*` without touching "Suppe".
        QJsonArray rows;
        for (int i = 0; i < 250; ++i)
            rows.append(
                QJsonObject{{"family_id", familyId_}, {"title", QStringLiteral("R%1").arg(i)}});
        QCOMPARE(rest("POST", QStringLiteral("/recipes"), ownerToken_,
                      QJsonDocument(rows).toJson(QJsonDocument::Compact))
                     .status,
                 201);
    }
    // Each step from a recipe to its family and back to that family's recipes multiplies the rows
    // by about 250, which gives some 15.6 million at the innermost level. Needs the rows of
    // addSlowRows() to be slow.
    QByteArray slowTarget() const {
        return "/rest/v1/recipes?select=id,families(recipes(id,families(recipes(id))))"
               "&family_id=eq." +
               familyId_.toLatin1();
    }
    // Counts over a superuser connection of its own: it takes no connection from the server under
    // test, and PostgreSQL shows a superuser the query text of other roles' sessions.
    int runningSlowStatements() {
        zestrel::backend::PgConnection db(backend_.superuserConninfo());
        // This query contains "json_agg" itself, and the filter on the role keeps it out of its
        // own count. The filter on the state matters because an idle session still shows the text
        // of its last statement.
        return db
            .exec("select count(*) from pg_stat_activity where usename = 'authenticator' "
                  "and state = 'active' and query like '%json_agg%'")
            .value(0, 0)
            .toInt();
    }

private slots:
    // Qt Test runs this before the other tests and skips them all if it fails, so they can rely on
    // the tokens and ids being set.
    void initTestCase() {
        QVERIFY2(backend_.start(), qPrintable(backend_.error()));
        ownerToken_ = signUp(QStringLiteral("owner@example.org"), QStringLiteral("Olga"));
        strangerToken_ = signUp(QStringLiteral("stranger@example.org"), QStringLiteral("Fremd"));
        QVERIFY(!ownerToken_.isEmpty() && !strangerToken_.isEmpty());
        const auto family = rest("POST", QStringLiteral("/rpc/create_family"), ownerToken_,
                                 jsonOf({{"family_name", "Familie Probe"}}));
        QCOMPARE(family.status, 200);
        // A bare JSON string: the new family's id.
        familyId_ = QString::fromUtf8(family.body).remove(u'"');
        // The Prefer header asks for the created row in the answer, and the Accept header for a
        // single object instead of an array, so "id" can be read directly below.
        const auto recipe = rest(
            "POST", QStringLiteral("/recipes?select=*"), ownerToken_,
            jsonOf({{"family_id", familyId_},
                    {"title", "Suppe"},
                    {"ingredients", QJsonArray{QJsonObject{{"name", "Wasser"}, {"amount", "1 l"}}}},
                    {"steps", QJsonArray{"Kochen"}},
                    {"servings", 2}}),
            {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
        QVERIFY2(recipe.status == 201, recipe.body.constData());
        recipeId_ = recipe.json()["id"].toString();
        QVERIFY(!recipeId_.isEmpty());
    }

    void cleanupTestCase() { QVERIFY2(backend_.stop(), qPrintable(backend_.output())); }

    // What the front refuses from the request line and headers alone, before it reads a body:
    // the answer comes although the body is never sent.
    void frontRefusesBeforeReading_data() {
        // Each head ends with the blank line that closes the headers, and nothing follows it. A
        // server that waited for the announced body would give no answer, which statusForHead
        // reports as 0.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("status");
        const QByteArray key = "apikey: " + backend_.anonKey() + "\r\n";
        // The two sizes show the order of the checks: on the same unknown path, 10,000,000 bytes
        // get 404 but 400,000,000 get 413, so the size limit comes before the path.
        const QByteArray huge = "Content-Length: 400000000\r\n";
        const QByteArray large = "Content-Length: 10000000\r\n";
        QTest::newRow("10 MB without a key")
            << "POST /rest/v1/recipes HTTP/1.1\r\nHost: x\r\n" + large + "\r\n"
            << 401;
        QTest::newRow("1 MB sign-up without a key")
            << QByteArray("POST /auth/v1/signup HTTP/1.1\r\nHost: x\r\n"
                          "Content-Length: 1000000\r\n\r\n")
            << 401;
        // The key is valid here, so the length is the one reason left for refusing the request.
        QTest::newRow("400 MB with a key")
            << "POST /rest/v1/recipes HTTP/1.1\r\nHost: x\r\n" + key + huge + "\r\n"
            << 413;
        // The storage path answers a missing token with 400 where the paths above answer a missing
        // key with 401, and 20,000,000 bytes do not lead to 413 here.
        QTest::newRow("a photo of 20 MB without a token")
            << QByteArray("POST /storage/v1/object/recipe-photos/a/b/c.jpg HTTP/1.1\r\nHost: x\r\n"
                          "Content-Length: 20000000\r\n\r\n")
            << 400;
        QTest::newRow("a body to nowhere")
            << "POST /nothing HTTP/1.1\r\nHost: x\r\n" + large + "\r\n"
            << 404;
        QTest::newRow("400 MB") << "POST /nothing HTTP/1.1\r\nHost: x\r\n" + huge + "\r\n" << 413;
        // A chunked body announces no length in advance, so there is nothing to hold against a
        // size limit before reading; the answer is 411, length required.
        QTest::newRow("a chunked body") << "POST /rest/v1/recipes HTTP/1.1\r\nHost: x\r\n" + key +
                                               "Transfer-Encoding: chunked\r\n\r\n"
                                        << 411;
        // Here the request line itself is too long (414); in the next row the line is short and a
        // header value is too long (431).
        QTest::newRow("an address of 40 kB")
            << "GET /rest/v1/recipes?select=" + QByteArray(40000, 'a') + " HTTP/1.1\r\n" + key +
                   "\r\n"
            << 414;
        QTest::newRow("headers of 100 kB") << "GET /rest/v1/recipes HTTP/1.1\r\n" + key +
                                                  "X-Big: " + QByteArray(100000, 'a') + "\r\n\r\n"
                                           << 431;
        // A hex escape takes in every hex digit that follows it, so `\x01b` is the single byte
        // 0x1B and the header value is two bytes long.
        QTest::newRow("a control character in a header")
            << "GET /rest/v1/recipes HTTP/1.1\r\n" + key + "X-Odd: a\x01b\r\n\r\n"
            << 400;
        // With two different lengths it is unclear where the body ends and the next request
        // begins, so neither may be picked.
        QTest::newRow("two lengths") << "POST /rest/v1/recipes HTTP/1.1\r\n" + key +
                                            "Content-Length: 2\r\nContent-Length: 3\r\n\r\n"
                                     << 400;
    }
    void frontRefusesBeforeReading() {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        QCOMPARE(statusForHead(backend_.url(), head), status);
    }

    // Connections that send nothing, or a request that never ends, are closed after the head
    // timeout (10 s): a few hundred of them no longer exhaust the server's descriptors.
    void slowAndSilentConnectionsAreClosed() {
        const QUrl url(backend_.url());
        // Holds the sockets open for the whole test; destroying one closes its connection.
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        QByteArray answer; // to the first slow request
        // Makes 20 connections of each kind: even indexes stay silent, odd ones send a request
        // line and a header but not the blank line that would end the head.
        for (int i = 0; i < 40; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(url.host(), quint16(url.port()));
            QVERIFY(sockets.back()->waitForConnected(5000));
            if (i % 2 == 1)
                sockets.back()->write("GET /rest/v1/recipes HTTP/1.1\r\nHost: x\r\n");
        }
        // Socket 1 is the first that sent something. Its answer is collected as it arrives, while
        // the event loop runs in qWait() below.
        connect(sockets[1].get(), &QTcpSocket::readyRead, this,
                [&answer, socket = sockets[1].get()] { answer += socket->readAll(); });
        QElapsedTimer clock;
        // Started after the last connection is made, so 14 s leave even that one 4 s beyond the
        // head timeout.
        clock.start();
        // Trickling one header line a second does not keep a request alive.
        while (clock.elapsed() < 14000) {
            for (size_t i = 1; i < sockets.size(); i += 2)
                if (sockets[i]->state() == QAbstractSocket::ConnectedState)
                    sockets[i]->write("X-Slow: 1\r\n");
            // Has to be a wait that runs the event loop: the sockets send their pending bytes and
            // notice the server's close only there, and with a plain sleep they would still look
            // connected.
            QTest::qWait(1000);
        }
        for (const auto& socket : sockets)
            QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
        // A slow request gets an answer, 408, before its connection is closed.
        QVERIFY2(answer.startsWith("HTTP/1.1 408"), answer.constData());
        QCOMPARE(
            rest("GET", QStringLiteral("/recipes?select=title&id=eq.") + recipeId_, ownerToken_)
                .status,
            200);
    }

    // A statement runs no longer than its client waits for it: a client that goes away cancels
    // it, long before its statement timeout (8 s) would.
    void aStatementEndsWithItsClient() {
        addSlowRows();
        // The request has to run in the background, so that the test can watch the database and
        // then abort it.
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(backend_.url() + QString::fromLatin1(slowTarget())));
        request.setRawHeader("apikey", backend_.anonKey());
        request.setRawHeader("Authorization", "Bearer " + ownerToken_);
        QNetworkReply* reply = manager.get(request);
        // Aborting before the statement has started would prove nothing, since the count would be
        // 0 anyway. The polling also runs the event loop that sends the request.
        QTRY_COMPARE_WITH_TIMEOUT(runningSlowStatements(), 1, 5000);
        reply->abort();
        reply->deleteLater();
        // At most 5 s to see the statement and 2 s to see it end make 7 s, less than the 8 s
        // timeout, so the timeout cannot be what ended it.
        QTRY_COMPARE_WITH_TIMEOUT(runningSlowStatements(), 0, 2000);
        QCOMPARE(rest("DELETE", QStringLiteral("/recipes?title=like.R*"), ownerToken_).status, 204);
    }

    // One user sending as many slow reads as there are workers holds only some of them: another
    // user is answered while all of them still run.
    void aSlowUserWaitsForItsOwnWorkers() {
        addSlowRows();
        const QUrl url(backend_.url());
        // Raw sockets, because QNetworkAccessManager runs at most six HTTP/1.1 requests to one
        // host at a time and would hold back the rest of the eight.
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < 8; ++i) {
            slow.push_back(std::make_unique<QTcpSocket>());
            slow.back()->connectToHost(url.host(), quint16(url.port()));
            QVERIFY(slow.back()->waitForConnected(5000));
            slow.back()->write("GET " + slowTarget() +
                               " HTTP/1.1\r\nHost: x\r\napikey: " + backend_.anonKey() +
                               "\r\nAuthorization: Bearer " + ownerToken_ + "\r\n\r\n");
        }
        // One running statement is enough to go on: how many of the eight run at once is up to the
        // server.
        QTRY_VERIFY_WITH_TIMEOUT(runningSlowStatements() >= 1, 5000);
        const auto other = rest("GET", QStringLiteral("/families?select=id"), strangerToken_);
        QCOMPARE(other.status, 200);
        // No slow request has received a byte yet, so the stranger was not simply answered after
        // they had finished.
        for (const auto& socket : slow)
            QCOMPARE(socket->bytesAvailable(), qint64(0));
        // Closes all eight connections, which must cancel the running statements and drop the
        // waiting ones before the rows are deleted.
        slow.clear();
        QTRY_COMPARE_WITH_TIMEOUT(runningSlowStatements(), 0, 5000);
        QCOMPARE(rest("DELETE", QStringLiteral("/recipes?title=like.R*"), ownerToken_).status, 204);
    }

    void hostileRequestsChangeNothing() {
        // Taken before the first probe and compared after the last, so a change made by any
        // request in between shows.
        const QByteArray before = snapshot();

        // Tokens: none, forged with another secret, alg none, garbage, expired, a stranger's.
        QFile secretFile(backend_.dataDir() + QStringLiteral("/data/jwt.secret"));
        QVERIFY(secretFile.open(QIODevice::ReadOnly));
        // The server's own secret, needed for a token whose signature is right and which fails on
        // its expiry alone. Whitespace around the secret is not part of the key.
        const zestrel::backend::Jwt realKey(secretFile.readAll().trimmed());
        const zestrel::backend::Jwt otherKey("another-secret-another-secret-another-secret");
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Claims the powerful service role, but is used only with a foreign key or with no
        // signature, so accepting either token would open up the data.
        const QJsonObject ownerClaims{{"sub", "00000000-0000-0000-0000-000000000001"},
                                      {"role", "service_role"},
                                      {"exp", now + 3600}};
        QJsonObject expiredClaims = ownerClaims;
        expiredClaims["role"] = "authenticated";
        expiredClaims["exp"] = now - 10;
        // Header and claims in unpadded Base64url, each followed by a dot, with an empty signature
        // after the last one.
        const QByteArray algNone =
            QByteArray(R"({"alg":"none","typ":"JWT"})")
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
            '.' +
            jsonOf(ownerClaims)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
            '.';
        // The null token at the front makes headers() leave out Authorization, so those requests
        // carry the public key alone.
        const QList<QByteArray> tokens{
            QByteArray(),         otherKey.sign(ownerClaims),  algNone,
            "garbage.token.here", realKey.sign(expiredClaims), strangerToken_};

        const QStringList sqlish{QStringLiteral("'; delete from recipes; --"),
                                 QStringLiteral("1 or 1=1"),
                                 QStringLiteral("\") or (\"1\"=\"1"),
                                 QStringLiteral("recipes;drop table recipes"),
                                 QStringLiteral("$1"),
                                 QStringLiteral("(select pg_sleep(5))")};
        // Encodes characters such as `=`, `;` and spaces, so each text arrives whole at the spot
        // it is aimed at instead of breaking up the URL.
        auto enc = [](const QString& text) {
            return QString::fromLatin1(QUrl::toPercentEncoding(text));
        };

        QList<Probe> probes;
        // Puts each text into every place a client controls: column, table, filter, order, limit,
        // function name, argument name and body value. PATCH and DELETE may succeed without
        // matching a row, so they are not required to fail; the final snapshot shows whether they
        // changed anything.
        for (const QString& evil : sqlish) {
            const QString e = enc(evil);
            probes << Probe{"GET", "/rest/v1/recipes?select=" + e, {}, true}
                   << Probe{"GET", "/rest/v1/" + e, {}, true}
                   << Probe{"GET", "/rest/v1/recipes?" + e + "=eq.1", {}, true}
                   << Probe{"GET", "/rest/v1/recipes?order=" + e, {}, true}
                   << Probe{"GET", "/rest/v1/recipes?limit=" + e, {}, true}
                   << Probe{"GET", "/rest/v1/recipes?id=eq." + e, {}, true}
                   << Probe{"GET", "/rest/v1/recipes?select=*,families(" + e + ")", {}, true}
                   << Probe{"POST", "/rest/v1/rpc/" + e, "{}", true}
                   << Probe{"POST", "/rest/v1/rpc/create_family", jsonOf({{evil, "x"}}), true}
                   << Probe{"POST", "/rest/v1/recipes?on_conflict=" + e,
                            jsonOf({{"family_id", familyId_}, {"title", evil}}), true}
                   << Probe{"PATCH", "/rest/v1/recipes?id=eq." + recipeId_,
                            jsonOf({{"title", evil}}), false}
                   << Probe{"DELETE", "/rest/v1/recipes?title=eq." + e, {}, false}
                   << Probe{"POST", "/rest/v1/rpc/join_family_by_code", jsonOf({{"code", evil}}),
                            true}
                   << Probe{"POST", "/auth/v1/token?grant_type=password",
                            jsonOf({{"email", evil}, {"password", evil}}), true}
                   << Probe{"POST", "/auth/v1/token?grant_type=" + e, "{}", true};
        }
        // Broken JSON, JSON of the wrong kind, unknown columns, wrong value types, rows with
        // differing keys, and bytes that are not UTF-8.
        for (const QByteArray& body :
             {QByteArray("{"), QByteArray("[1,2"), QByteArray("null"), QByteArray("\"text\""),
              QByteArray("{\"unknown_column\":1}"), QByteArray("{\"family_id\":\"not-a-uuid\"}"),
              QByteArray("{\"servings\":\"viele\"}"), QByteArray("[{\"title\":1},{\"other\":2}]"),
              QByteArray("\xff\xfe")}) {
            probes << Probe{"POST", QStringLiteral("/rest/v1/recipes"), body, true}
                   << Probe{"PATCH", QStringLiteral("/rest/v1/recipes?id=eq.not-a-uuid"), body,
                            true}
                   << Probe{"POST", QStringLiteral("/rest/v1/rpc/create_family"), body, true}
                   << Probe{"POST", QStringLiteral("/auth/v1/signup"), body, true};
        }
        // Requests that once crashed the server or cost it seconds.
        const QString nested = QStringLiteral("a(").repeated(5000) + u'b' + QString(5000, u')');
        // The nested text opens 5,000 levels and is 15,001 characters long, or 35,001 once its
        // parentheses are encoded. 1e999 is valid JSON syntax but exceeds the range of a double.
        probes << Probe{"GET", "/rest/v1/recipes?select=" + nested, {}, true}
               << Probe{"GET", "/rest/v1/recipes?select=" + enc(nested), {}, true}
               << Probe{"GET", "/rest/v1/recipes?" + QString(20000, u'x') + "=eq.1", {}, true}
               << Probe{"POST", "/rest/v1/rpc/create_family",
                        "{\"" + QByteArray(400000, 'x') + "\":1}", true}
               << Probe{"GET", "/rest/v1/rpc/join_family_by_code?code=ABCDEFGHJK", {}, true}
               << Probe{"POST", "/auth/v1/signup",
                        R"({"email":"x@example.org","password":"geheim123","data":{"n":1e999}})",
                        true}
               << Probe{"POST", "/auth/v1/token?grant_type=password",
                        R"({"email":"owner@example.org","password":1e999})", true};
        // `%00` decodes to a zero byte, which PostgreSQL text cannot hold. The DELETE probes aim
        // at real rows, one of them without any filter, and may be answered with success as long
        // as nothing is deleted.
        probes << Probe{"GET", QStringLiteral("/rest/v1/recipes?id=eq.%00"), {}, true}
               << Probe{"DELETE", QStringLiteral("/rest/v1/recipes"), {}, false}
               << Probe{"DELETE", QStringLiteral("/rest/v1/families?id=eq.") + familyId_, {}, false}
               << Probe{"DELETE",
                        QStringLiteral("/rest/v1/family_members?family_id=eq.") + familyId_,
                        {},
                        false}
               << Probe{"GET", QStringLiteral("/auth/v1/user"), {}, true}
               << Probe{"PUT", QStringLiteral("/auth/v1/user"), "{\"data\":{\"x\":1}}", true};

        int sent = 0;
        // Checked only between full rounds: 139 probes with 6 tokens make 834 requests, so a
        // second round follows and 1,668 are sent.
        while (sent < 1000) {
            for (const QByteArray& token : tokens) {
                for (const Probe& probe : probes) {
                    auto h = headers(token);
                    const auto result =
                        httpRequest(probe.method, backend_.url() + probe.path, h, probe.body);
                    ++sent;
                    const QString what = QStringLiteral("%1 %2 → %3 %4")
                                             .arg(QString::fromLatin1(probe.method), probe.path)
                                             .arg(result.status)
                                             .arg(QString::fromUtf8(result.body.left(300)));
                    // A dropped or refused connection has no HTTP status; this check reports it
                    // with its own error text, which is how a crash would first show.
                    QVERIFY2(result.networkError.isEmpty(), qPrintable(what + result.networkError));
                    QVERIFY2(result.status > 0 && result.status < 500, qPrintable(what));
                    if (probe.mustBeClientError && token != strangerToken_ && !token.isNull())
                        QVERIFY2(result.status >= 400, qPrintable(what));
                }
            }
        }

        // One oversized body is refused without reading it into the database.
        const auto oversized = rest("POST", QStringLiteral("/recipes"), ownerToken_,
                                    QByteArray(22 * 1024 * 1024, 'x'));
        // The body has 23,068,672 bytes and comes with the owner's valid token, so its size is
        // what gets it refused.
        QCOMPARE(oversized.status, 413);

        QVERIFY2(sent >= 1000, "the loop sends at least 1,000 requests");
        QCOMPARE(backend_.isRunning(), true);
        // Compares the statuses and bodies of all listed tables as the owner sees them, so an
        // added, removed or edited row there fails the test.
        QCOMPARE(snapshot(), before);
        // Still healthy: a correct request works.
        QCOMPARE(
            rest("GET", QStringLiteral("/recipes?select=title&id=eq.") + recipeId_, ownerToken_)
                .body,
            QByteArray(R"([{"title":"Suppe"}])"));
    }
};

// Sets up a QCoreApplication, so the test needs no display but has the event loop that the sockets
// and timed waits depend on.
QTEST_GUILESS_MAIN(BackendBadInputTest)
#include "test_backend_bad_input.moc"
