/*
 * Checks that an auth answer which is not JSON turns into an error quoting its status, type and
 * first 400 characters, while other answers pass unchanged. cases() fills one table for two test
 * slots, and run() sends each row through the AuthDiagnosticHttpClient, once over a scripted
 * client in memory and once over the real network client talking to a loopback server. Two further
 * tests cover closing and what a failed sign-in shows.
 */
#include "core/auth_diagnostic_http_client.h"
#include "core/error_text.h"
#include "supabase/errors.h"
#include "supabase/network_http_client.h"
#include "supabase/session_storage.h"
#include "supabase/supabase_client.h"
#include "support/await_task.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace zestrel;
using supabase::HttpRequest;
using supabase::HttpResponse;
using zestrel::testing::awaitTask;

namespace {

// Stands for an absent header, which differs from an empty one. It is compared by value, so no row
// can use this text as a real type.
const QByteArray missing = "<none>"; // no content-type header at all

// Answers every request with the one response it was given and remembers what was asked.
class ScriptedClient : public supabase::HttpClient {
public:
    HttpResponse answer;
    QList<HttpRequest> sent;
    // Points to a flag of the test, because the client itself belongs to the wrapper by then. The
    // flag must outlive the client; null means nobody is watching.
    bool* closed = nullptr;

    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        sent << request;
        // The answer is copied, so the same client can give it again. The request is attached
        // because run() checks that the response still carries its address.
        HttpResponse response = answer;
        response.request = std::move(request);
        co_return response;
    }
    void close() override {
        if (closed)
            *closed = true;
    }
};

// A tiny HTTP/1.1 server on loopback that sends one canned answer per connection.
class CannedServer : public QObject {
public:
    QByteArray answer;

    CannedServer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Ties the socket's lifetime to this object instead of the inner server.
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    received_[socket] += socket->readAll();
                    // The headers may come in pieces, so the answer waits for the blank line that
                    // ends them. A request body is not waited for.
                    if (!received_[socket].contains("\r\n\r\n"))
                        return;
                    // The answer is read only now, so a test can set it after construction, as
                    // long as it does so before sending.
                    socket->write(answer);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    // The path may include a query. Scripted rows use this address too, although nothing connects
    // to it.
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

private:
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> received_;
};

// Builds the complete answer. The length counts bytes, not characters, which matters for the rows
// with umlauts and emoji.
QByteArray rawAnswer(int status, const QByteArray& contentType, const QByteArray& body) {
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + " Canned\r\n";
    if (contentType != missing)
        raw += "Content-Type: " + contentType + "\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return raw + body;
}

// Holds either a response or an error text. An empty error means the request went through.
struct Outcome {
    std::optional<HttpResponse> response;
    QString error;
};

// Turns a runtime_error into text so that run() can compare both endings in the same way. Other
// exceptions pass through and fail the test.
Outcome sendThrough(supabase::HttpClient& client, const QUrl& url) {
    Outcome outcome;
    try {
        HttpRequest request;
        request.method = "POST";
        request.url = url;
        outcome.response = awaitTask(client.send(request));
    } catch (const std::runtime_error& e) {
        outcome.error = QString::fromUtf8(e.what());
    }
    return outcome;
}

QString repeated(const QString& piece, int times) {
    return piece.repeated(times);
}

} // namespace

class TestAuthDiagnosticHttpClient : public QObject {
    Q_OBJECT

private slots:
    void scriptedInner_data() { cases(true); }
    void scriptedInner() { run(true); }
    // The same answers off the wire: headers as the network client really delivers them.
    void network_data() { cases(false); }
    void network() { run(false); }

    void closeClosesInner() {
        // Declared before the client, so the flag still exists whenever the client writes to it.
        bool closed = false;
        auto inner = std::make_unique<ScriptedClient>();
        inner->closed = &closed;
        AuthDiagnosticHttpClient client(std::move(inner));
        client.close();
        QVERIFY(closed);
    }

    // What a sign-in screen gets to show when the auth service answers with a web page.
    void signInReportsDiagnosisAsPlainException() {
        auto inner = std::make_unique<ScriptedClient>();
        inner->answer.status = 502;
        inner->answer.headers = {{"content-type", "text/html"}};
        inner->answer.body = "<h1>Bad Gateway</h1>";
        supabase::SupabaseClientOptions options;
        // The scripted client answers whatever the address is, so nothing has to listen on the
        // port given below.
        options.httpClient = std::make_shared<AuthDiagnosticHttpClient>(std::move(inner));
        options.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
        supabase::SupabaseClient backend(QUrl("http://127.0.0.1:9"), "key", options);
        awaitTask(backend.initialize());
        QString shown;
        // If the sign-in does not throw, the text stays empty and the comparison below fails. An
        // exception of another type is not caught here.
        try {
            awaitTask(backend.auth().signInWithPassword("a@b.de", "geheim1"));
        } catch (const supabase::AuthRetryableError& e) {
            shown = errorText(e);
        }
        QCOMPARE(shown, QStringLiteral("Exception: Unerwartete Server-Antwort (Status 502, "
                                       "Content-Type: text/html): <h1>Bad Gateway</h1>"));
    }

private:
    // Each row gives the request path, the answer and the expected error. The flag adds one row
    // that only the scripted client runs.
    void cases(bool scripted) {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: passes with the body intact

        const QByteArray json = R"({"msg":"Invalid login credentials"})";
        // The page is 6 + 30 * 22 + 7 = 673 characters long, well past the 400 that are quoted.
        const QString page = "<html>" + repeated("Seite nicht gefunden. ", 30) + "</html>";
        // Each row fills in status and type first and appends the quoted body afterwards, so a
        // "%1" inside a body is not taken for a placeholder.
        const QString prefix = "Unerwartete Server-Antwort (Status %1, Content-Type: %2): ";

        QTest::newRow("json with charset, status 400")
            << "/auth/v1/token" << 400 << QByteArray("application/json; charset=utf-8") << json
            << QString();
        QTest::newRow("json, status 500")
            << "/auth/v1/token" << 500 << QByteArray("application/json") << json << QString();
        QTest::newRow("html 404 quotes its first 400 characters")
            << "/auth/v1/token" << 404 << QByteArray("text/html") << page.toUtf8()
            << prefix.arg(404).arg("text/html") + page.left(400);
        // The type alone decides on an auth path; a successful status does not excuse a web page.
        QTest::newRow("html at status 200 fails too")
            << "/auth/v1/user" << 200 << QByteArray("text/html") << QByteArray("<p>ok</p>")
            << prefix.arg(200).arg("text/html") + "<p>ok</p>";
        QTest::newRow("no content type")
            << "/auth/v1/signup" << 200 << missing << QByteArray("hallo")
            << "Unerwartete Server-Antwort (Status 200, Content-Type: ): hallo";
        // The comparison is case-sensitive: valid JSON under a type in capitals is still reported.
        QTest::newRow("JSON in capitals")
            << "/auth/v1/token" << 400 << QByteArray("APPLICATION/JSON") << json
            << prefix.arg(400).arg("APPLICATION/JSON") + QString::fromUtf8(json);
        // This row and the next fix the limit from both sides: 400 characters appear in full, and
        // the 401st is dropped without any mark such as dots.
        QTest::newRow("400 characters quoted whole")
            << "/auth/v1/token" << 503 << QByteArray("text/plain") << QByteArray(400, 'x')
            << prefix.arg(503).arg("text/plain") + QString(400, 'x');
        QTest::newRow("401 characters cut to 400")
            << "/auth/v1/token" << 503 << QByteArray("text/plain") << QByteArray(400, 'x') + "y"
            << prefix.arg(503).arg("text/plain") + QString(400, 'x');
        // The body has 802 bytes and the quote 800, so the limit applies to decoded characters.
        // Counting bytes would leave only 200 umlauts.
        QTest::newRow("umlauts count as one character each")
            << "/auth/v1/token" << 503 << QByteArray("text/plain") << repeated("ä", 401).toUtf8()
            << prefix.arg(503).arg("text/plain") + repeated("ä", 400);
        // A character outside the BMP is one character, and is never cut in half.
        QTest::newRow("surrogate pairs count as one character")
            << "/auth/v1/token" << 503 << QByteArray("text/plain")
            << ("a" + repeated("😀", 400)).toUtf8()
            << prefix.arg(503).arg("text/plain") + "a" + repeated("😀", 399);
        // The byte 0xFF never occurs in UTF-8 and becomes U+FFFD. The literal is split because
        // "\xffb" would read the b as another hex digit.
        QTest::newRow("malformed UTF-8 is replaced")
            << "/auth/v1/token" << 500 << QByteArray("text/plain")
            << QByteArray("a\xff"
                          "b")
            << prefix.arg(500).arg("text/plain") + QString::fromUtf8("a\uFFFDb");
        QTest::newRow("placeholders in the page stay as they are")
            << "/auth/v1/token" << 500 << QByteArray("text/plain") << QByteArray("%1 %2 %3")
            << prefix.arg(500).arg("text/plain") + "%1 %2 %3";
        // An empty body has nothing to quote, so it passes even on an auth path.
        QTest::newRow("empty answer without content type passes")
            << "/auth/v1/logout" << 204 << missing << QByteArray() << QString();
        QTest::newRow("rest html passes untouched")
            << "/rest/v1/recipes" << 404 << QByteArray("text/html") << page.toUtf8() << QString();
        // The path contains "auth/v1" further along, which must not make it an auth request.
        QTest::newRow("storage without content type passes")
            << "/storage/v1/object/auth/v1" << 200 << missing << QByteArray("\x89PNG") << QString();
        if (scripted) {
            // Only the path decides, not the host or the query.
            QTest::newRow("auth in the query is no auth request")
                << "/rest/v1/x?next=/auth/v1/" << 200 << QByteArray("text/html")
                << QByteArray("<p/>") << QString();
        }
    }

    void run(bool scripted) {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);

        CannedServer server;
        auto inner = std::make_unique<ScriptedClient>();
        // Taken before ownership moves on, so the answer can be filled in through it. Only the
        // scripted branch uses it.
        ScriptedClient* script = inner.get();
        std::unique_ptr<supabase::HttpClient> plain;
        if (scripted) {
            script->answer.status = status;
            script->answer.body = body;
            // An unrelated header that has to survive the wrapper, checked at the end of this
            // function.
            script->answer.headers = {{"x-request-id", "7"}};
            if (contentType != missing)
                script->answer.headers.append({"content-type", contentType});
            plain = std::move(inner);
        } else {
            server.answer = rawAnswer(status, contentType, body);
            plain = std::make_unique<supabase::NetworkHttpClient>(std::chrono::seconds(10));
        }
        AuthDiagnosticHttpClient client(std::move(plain));

        const QUrl url = server.url(path);
        const Outcome outcome = sendThrough(client, url);

        // Comparing the error first covers both directions: a missing error and an unexpected one.
        // Rows that expect an error have no response to look at and stop here.
        QCOMPARE(outcome.error, error);
        if (!error.isEmpty())
            return;
        QVERIFY(outcome.response);
        QCOMPARE(outcome.response->status, status);
        QCOMPARE(outcome.response->body, body);
        // An absent header reads as empty, so the marker is translated before comparing.
        QCOMPARE(outcome.response->header("content-type"),
                 contentType == missing ? QByteArray() : contentType);
        QCOMPARE(outcome.response->request.url, url);
        if (scripted)
            QCOMPARE(outcome.response->header("x-request-id"), QByteArray("7"));
    }
};

QTEST_GUILESS_MAIN(TestAuthDiagnosticHttpClient)
#include "tst_auth_diagnostic_http_client.moc"
