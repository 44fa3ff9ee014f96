/*
 * Plays the web server for tests that fetch pages and photos over loopback HTTP. Each new
 * connection gets its own read buffer; once a request's head is complete it is recorded and then
 * either served at once or, while holding is on, parked until release(). The path alone selects
 * the answer, from files with the origin filled in to redirects, oversized bodies and a reply that
 * stalls midway. Nearly all answers go through one function that writes and closes, so a client
 * needs a new connection for its next request.
 */
#include "support/page_server.h"

#include <memory>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>
#include <utility>

namespace zestrel::testing {
namespace {

const QByteArray errorPageWithRecipe =
    R"(<html><head><script type="application/ld+json">{"@type": "Recipe", "name": "Fehlerseite"})"
    R"(</script></head><body>Fehler</body></html>)";

constexpr qint64 megabyte = 1024 * 1024;

} // namespace

// The large bodies are built once here and kept for the server's life. hugePhoto_ copies the
// member photoBytes_, since the parameter has already been moved from, so photoBytes_ must be
// declared before it.
PageServer::PageServer(QString dataDirectory, QByteArray photoBytes)
    : dataDirectory_(std::move(dataDirectory))
    , photoBytes_(std::move(photoBytes))
    , hugePage_("<html><body>" + QByteArray(11 * megabyte, 'x') + "</body></html>")
    , hugePhoto_(photoBytes_ + QByteArray(21 * megabyte, '\0')) {
    connect(&server_, &QTcpServer::newConnection, this, &PageServer::accept);
}

// Sockets left open by /slow may have been deleted after the client hung up, which is why the
// pointers are checked.
PageServer::~PageServer() {
    for (const QPointer<QTcpSocket>& socket : std::as_const(stalled_))
        if (socket)
            socket->abort();
}

bool PageServer::listen() {
    return server_.listen(QHostAddress::LocalHost);
}

// Holding ends and the list is emptied before anything is served; parked requests are answered in
// order of arrival.
void PageServer::release() {
    holding_ = false;
    for (const auto& [socket, request] : std::exchange(held_, {}))
        if (socket)
            serve(socket, request);
}

// The system picks the port in listen(), so this address is usable only after listen() has
// succeeded.
QString PageServer::origin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

void PageServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            // A head may arrive in several pieces; nothing is parsed until its closing blank line
            // is in the buffer.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            Request request;
            // "GET /status/404 HTTP/1.1" gives "/status/404"; a malformed line gives an empty
            // target, which ends in the final 404.
            request.target = lines.value(0).split(' ').value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                // Splitting at the first colon keeps later ones in the value, such as a port in
                // Host. Trimming also removes the carriage return left by the split.
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed());
            }
            buffer->clear();
            requests_.append(request);
            if (holding_)
                held_.append({socket, request});
            else
                serve(socket, request);
        });
    }
}

void PageServer::respond(QTcpSocket* socket, int status, const QByteArray& contentType,
                         const QByteArray& body,
                         const QList<QPair<QByteArray, QByteArray>>& extra) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Antwort\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    for (const auto& [name, value] : extra)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    // Closes only after the pending bytes have been written.
    socket->disconnectFromHost();
}

void PageServer::serve(QTcpSocket* socket, const Request& request) {
    const QUrl target(QString::fromLatin1(request.target));
    const QUrlQuery query(target);
    const QString path = target.path();
    const QByteArray origin = this->origin().toLatin1();

    if (path.startsWith(QLatin1String("/pages/"))) {
        QFile file(dataDirectory_ + QLatin1Char('/') + path.mid(7));
        // The check for ".." comes first, so such a path gets a 404 without the file being opened.
        if (path.contains(QLatin1String("..")) || !file.open(QIODevice::ReadOnly))
            return respond(socket, 404, "text/plain", "nicht da");
        const QString type = query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded);
        return respond(socket, 200, type.isEmpty() ? "text/html" : type.toLatin1(),
                       file.readAll().replace("{{origin}}", origin));
    }
    if (path.startsWith(QLatin1String("/status/")))
        return respond(socket, path.mid(8).toInt(), "text/html; charset=utf-8",
                       errorPageWithRecipe);
    if (path == QLatin1String("/redirect")) {
        const QString to = query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded);
        return respond(socket, 302, "text/html", "weiter",
                       {{"Location", to.toUtf8().replace("{{origin}}", origin)}});
    }
    if (path == QLatin1String("/loop"))
        return respond(socket, 302, "text/html", "weiter", {{"Location", "/loop"}});
    if (path == QLatin1String("/slow")) {
        // Promises 1000 bytes but sends 10 and leaves the connection open, so the client keeps
        // waiting for the rest.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n"
                      "<html><hea");
        stalled_.append(socket);
        return;
    }
    if (path == QLatin1String("/huge")) {
        // With "announce" the size is known from Content-Length; without it the client finds out
        // only by reading until the close.
        if (query.hasQueryItem(QStringLiteral("announce")))
            return respond(socket, 200, "text/html", hugePage_);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
        socket->write(hugePage_);
        socket->disconnectFromHost();
        return;
    }
    if (path == QLatin1String("/images/photo.png"))
        return respond(socket, 200, "image/png", photoBytes_);
    if (path == QLatin1String("/images/error.jpg"))
        return respond(socket, 200, "text/html", "<html><body>Seite nicht gefunden</body></html>");
    if (path == QLatin1String("/images/huge.png"))
        return respond(socket, 200, "image/png", hugePhoto_);
    if (path == QLatin1String("/generated/deep-json")) {
        // Arrays nested 100,000 deep, followed by an ordinary recipe in a second script block that
        // a reader can reach only by getting past the first.
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        return respond(socket, 200, "text/html; charset=utf-8",
                       "<html><head><script type=\"application/ld+json\">" + deep +
                           "</script><script type=\"application/ld+json\">"
                           R"({"@type": "Recipe", "name": "Nach der Tiefe"})"
                           "</script></head></html>");
    }
    respond(socket, 404, "text/plain", "nicht da");
}

} // namespace zestrel::testing
