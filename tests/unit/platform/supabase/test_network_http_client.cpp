/*
 * Runs NetworkHttpClient against a real loopback socket and checks what a caller gets back for an
 * HTTP error status, a missing answer, a client destroyed mid-request and a slow transfer. Each
 * test builds a CannedServer, sends a POST to its URL and turns the client's coroutine into a
 * plain result with waitFor. Server and client share the test's thread, so both make progress only
 * while the event loop runs. What the server records in received lets tests check the request
 * itself or wait until it has arrived.
 */
#include "wait_for.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <supabase/network_http_client.h>

using namespace zestrel::supabase;

namespace {

// Loopback server that answers every connection with one canned reply (or not at all).
class CannedServer : public QObject {
public:
    // Trickle: the head of the reply, then its body a few bytes at a time, 100 ms apart.
    enum class Behaviour { Answer, Silent, Hangup, Trickle };

    CannedServer(Behaviour behaviour, QByteArray reply)
        : behaviour_(behaviour)
        , reply_(std::move(reply)) {
        // No port is given, so the system picks a free one; url() reads it back from the server.
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                received += socket->readAll();
                // A request may arrive in several pieces, so nothing is sent or closed until the
                // blank line ending its headers is in.
                if (!received.contains("\r\n\r\n"))
                    return;
                if (behaviour_ == Behaviour::Answer)
                    socket->write(reply_);
                else if (behaviour_ == Behaviour::Hangup)
                    socket->disconnectFromHost();
                else if (behaviour_ == Behaviour::Trickle && !std::exchange(trickling_, true))
                    trickle(socket, 0);
            });
        });
    }

    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

    QByteArray received;

private:
    // Each call sends one piece and schedules the next. The QPointer turns null if the socket is
    // deleted between pieces, which ends the chain, as does reaching the end of the reply.
    void trickle(QPointer<QTcpSocket> socket, qsizetype sent) {
        if (!socket || sent >= reply_.size())
            return;
        const qsizetype head = reply_.indexOf("\r\n\r\n") + 4;
        // The first call has sent = 0 and writes the whole head; from then on sent is at least
        // head, so pieces are 8 bytes.
        const qsizetype size = sent < head ? head : 8;
        socket->write(reply_.mid(sent, size));
        QTimer::singleShot(100, this, [this, socket, sent, size] { trickle(socket, sent + size); });
    }

    QTcpServer server_;
    // Set by the first trickle, so a later readyRead, say for the request body, can't start a
    // second chain that interleaves with it.
    bool trickling_ = false;
    Behaviour behaviour_;
    QByteArray reply_;
};

HttpRequest post(const QUrl& url) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"apikey", "k"}, {"Content-Type", "application/json"}};
    request.body = R"({"a":1})";
    return request;
}

} // namespace

class TestNetworkHttpClient : public QObject {
    Q_OBJECT

private slots:
    void errorStatusIsAnAnswer();
    void missingAnswers_data();
    void missingAnswers();
    void pendingRequestEndsWithTheClient();
    void slowTransferIsNoTimeout();
};

void TestNetworkHttpClient::errorStatusIsAnAnswer() {
    CannedServer server(CannedServer::Behaviour::Answer,
                        "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nX-Request-Id: "
                        "Ab1\r\nContent-Length: 5\r\nConnection: close\r\n\r\nnope!");
    NetworkHttpClient client;
    const HttpResponse response =
        testing::waitFor(client.send(post(server.url("/rest/v1/rpc/f?x=1"))));

    QCOMPARE(response.status, 404);
    QCOMPARE(response.reasonPhrase, QByteArray("Not Found"));
    // Looked up in lower case although the reply spells it Content-Type: names match regardless of
    // case, while values such as Ab1 keep theirs.
    QCOMPARE(response.header("content-type"), QByteArray("text/html"));
    QCOMPARE(response.header("x-request-id"), QByteArray("Ab1"));
    QCOMPARE(response.body, QByteArray("nope!"));
    QCOMPARE(response.request.url.path(), QString("/rest/v1/rpc/f"));
    QVERIFY2(server.received.startsWith("POST /rest/v1/rpc/f?x=1 HTTP/1.1\r\n"), server.received);
    QVERIFY(server.received.contains("apikey: k\r\n"));
    QVERIFY(server.received.endsWith("\r\n\r\n{\"a\":1}") || server.received.contains("{\"a\":1}"));
}

// Expected texts stop right before the port, which differs from run to run.
void TestNetworkHttpClient::missingAnswers_data() {
    QTest::addColumn<int>("behaviour"); // -1: nobody listens
    QTest::addColumn<QString>("messageStart");
    QTest::newRow("no answer in time")
        << int(CannedServer::Behaviour::Silent)
        << "Zeitüberschreitung: 0.3 s ohne Daten (POST http://127.0.0.1:";
    QTest::newRow("connection dropped")
        << int(CannedServer::Behaviour::Hangup) << "Netzwerkfehler (POST http://127.0.0.1:";
    QTest::newRow("connection refused") << -1 << "Netzwerkfehler (POST http://127.0.0.1:";
}

void TestNetworkHttpClient::missingAnswers() {
    QFETCH(int, behaviour);
    QFETCH(QString, messageStart);

    QUrl url;
    std::unique_ptr<CannedServer> server;
    if (behaviour >= 0) {
        server = std::make_unique<CannedServer>(CannedServer::Behaviour(behaviour), QByteArray());
        url = server->url("/auth/v1/token?grant_type=password");
    } else {
        // The probe finds a free port and releases it at the end of this block, so the connection
        // is refused when the client tries it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/auth/v1/token").arg(probe.serverPort()));
    }
    // 300 ms is the 0.3 s quoted in the timeout row's message.
    NetworkHttpClient client(std::chrono::milliseconds(300));
    try {
        testing::waitFor(client.send(post(url)));
        QFAIL("an answer arrived");
    } catch (const NetworkError& error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.startsWith(messageStart), qPrintable(message));
        QVERIFY2(!message.contains("grant_type"), qPrintable(message)); // no query in the text
    }
}

void TestNetworkHttpClient::pendingRequestEndsWithTheClient() {
    CannedServer server(CannedServer::Behaviour::Silent, {});
    auto client = std::make_unique<NetworkHttpClient>();
    bool failed = false;
    bool finished = false;
    // The lambda captures nothing and takes parameters instead: those are kept in the coroutine's
    // frame, whereas captures would die with the temporary lambda while the coroutine is still
    // suspended.
    auto waiting = [](NetworkHttpClient* http, QUrl url, bool& sawFailure,
                      bool& sawEnd) -> QCoro::Task<> {
        try {
            co_await http->send(post(url));
        } catch (const NetworkError&) {
            sawFailure = true;
        }
        sawEnd = true;
    }(client.get(), server.url("/rest/v1/t"), failed, finished);
    // Destroying the client before the request reached the server would not test a pending
    // request.
    QTRY_VERIFY(!server.received.isEmpty());
    client.reset();
    QTRY_VERIFY(finished);
    // Reliable once finished is true, because the coroutine sets sawFailure before sawEnd.
    QVERIFY(failed);
}

// The timeout counts a stall, not the whole transfer: an answer that keeps coming, if slowly,
// is waited for well past it (a photo on a slow link).
void TestNetworkHttpClient::slowTransferIsNoTimeout() {
    const QByteArray body(96, 'x');
    CannedServer server(CannedServer::Behaviour::Trickle,
                        "HTTP/1.1 200 OK\r\nContent-Length: 96\r\nConnection: close\r\n\r\n" +
                            body);
    NetworkHttpClient client(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    const HttpResponse response = testing::waitFor(client.send(post(server.url("/storage/v1/o"))));
    // 96 bytes in pieces of 8 make 12 pieces, about 1.2 s in all, yet each gap of 100 ms stays
    // below the 300 ms limit. Requiring 600 ms proves the transfer outlasted that limit twice
    // over.
    QVERIFY2(clock.elapsed() > 600, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(response.status, 200);
    QCOMPARE(response.body, body);
}

QTEST_GUILESS_MAIN(TestNetworkHttpClient)
#include "test_network_http_client.moc"
