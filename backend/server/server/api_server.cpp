/*
 * Accepts HTTP and WebSocket connections and hands them to the registered services and endpoints.
 * The listener consults the admission check with the request head, so a large body can be refused
 * before it is read. Ordinary requests are matched by path prefix, checked for size and API key,
 * and queued on the service's workers, whose callback writes the reply. Upgrades are checked first
 * and, once the handshake is done, passed to the endpoint registered for their path. Paths without
 * a service or endpoint end in a 404.
 */
#include "server/api_server.h"

#include <algorithm>
#include <memory>
#include <QDateTime>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <stdexcept>

namespace zestrel::backend {

namespace {

// Methods not listed become "UNKNOWN", a name that TableRequest, for one, answers with 405.
QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "UNKNOWN";
    }
}

// The exact test QAbstractHttpServer applies before it hands a socket to its WebSocket server.
bool isWebSocketUpgrade(const QHttpServerRequest& request) {
    // Connection may be a list such as "keep-alive, Upgrade", so it is searched, while Upgrade has
    // to match as a whole.
    return request.value("connection").toLower().contains("upgrade") &&
           request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

// Marks a socket whose refusal was written, so the fallback answer stays unwritten.
constexpr char answeredProperty[] = "zestrel_answered";

} // namespace

ApiServer::ApiServer(const Jwt& jwt, HttpLimits limits, QObject* parent)
    : QAbstractHttpServer(parent)
    , jwt_(jwt)
    , limits_(limits) {
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &ApiServer::takeWebSockets);
}

// Returns the port actually bound, which matters when the caller passes 0 and the system picks
// one. Throws std::runtime_error when the address cannot be used.
quint16 ApiServer::listen(const QHostAddress& address, quint16 port) {
    auto* listener = new GuardedTcpServer(
        limits_, [this](const RequestHead& head) { return admit(head); }, this);
    if (!listener->listen(address, port)) {
        // Copied out before the listener is deleted, since the message below still needs it.
        const std::string error = listener->errorString().toStdString();
        delete listener;
        throw std::runtime_error("cannot listen on " + address.toString().toStdString() + ':' +
                                 std::to_string(port) + ": " + error);
    }
    bind(listener);
    return listener->serverPort();
}

const ApiServer::Service* ApiServer::serviceFor(const QString& path, QString* prefix) const {
    for (const auto& [candidate, entry] : services_) {
        // The added slash makes the prefix end at a segment border: "/rest/v1" matches
        // "/rest/v1/orders" but not "/rest/v10". The first match wins, so with nested prefixes the
        // order of services_ decides.
        if (path == candidate || path.startsWith(candidate + QLatin1Char('/'))) {
            if (prefix)
                *prefix = candidate;
            return &entry;
        }
    }
    return nullptr;
}

// Small requests go on to the HTTP server as they are; a large body is read only for a request
// that names a key the service accepts.
std::optional<ApiResponse> ApiServer::admit(const RequestHead& head) const {
    if (head.contentLength <= limits_.maxBodyWithoutKey)
        return std::nullopt;
    // The head holds the target as sent, so the path is decoded before it is compared with the
    // registered prefixes.
    const QString path = QUrl::fromPercentEncoding(head.path());
    const Service* service = serviceFor(path);
    if (!service)
        return ApiResponse::message(404, QStringLiteral("Not found"));
    // A service that needs no key may bring its own check. If it has none, the body is let in here
    // and still meets the maxBodyBytes limit in handleRequest.
    if (!service->requiresApiKey)
        return service->admitLargeBody ? service->admitLargeBody(head) : std::nullopt;
    QByteArray key = head.header("apikey");
    // The header wins over the query string, and among repeated query entries the first non-empty
    // one counts.
    if (key.isEmpty()) {
        const qsizetype query = head.target.indexOf('?');
        for (const auto& [name, value] :
             decodeQuery(query < 0 ? QByteArray() : head.target.mid(query + 1)))
            if (name == u"apikey" && key.isEmpty())
                key = value.toUtf8();
    }
    return checkApiKey(key);
}

void ApiServer::addService(const QString& prefix, Service service) {
    // Registering the same prefix again replaces the earlier service.
    services_[prefix] = std::move(service);
}

void ApiServer::addWebSocketEndpoint(const QString& path, WebSocketEndpoint endpoint) {
    // The path is looked up as a whole, not as a prefix, so subpaths need their own entries.
    webSocketEndpoints_[path] = std::move(endpoint);
}

ApiRequest ApiServer::toApiRequest(const QHttpServerRequest& request, const QString& path) {
    ApiRequest api;
    api.method = methodName(request.method());
    // The path is relative to the service, so a request for the bare prefix arrives as "/".
    api.path = path.isEmpty() ? QStringLiteral("/") : path;
    // Taken still encoded, because an escaped '&' (%26) inside a value would otherwise split it in
    // two.
    api.query = decodeQuery(request.url().query(QUrl::FullyEncoded).toUtf8());
    for (const auto& [name, value] : request.headers())
        api.headers.insert(name.toLower(), value);
    api.body = request.body();
    return api;
}

// Returning true lets QAbstractHttpServer finish the handshake; false makes it answer with
// missingHandler and hang up.
bool ApiServer::handleUpgrade(const QHttpServerRequest& request, QTcpSocket* socket) {
    const auto endpoint = webSocketEndpoints_.find(request.url().path());
    if (endpoint == webSocketEndpoints_.end())
        return false;
    const ApiRequest api = toApiRequest(request, request.url().path());
    QByteArray key = api.header("apikey");
    if (key.isEmpty())
        key = api.queryValue(QStringLiteral("apikey")).toUtf8();
    std::optional<ApiResponse> refusal = checkApiKey(key);
    // The endpoint's own check is asked only after the API key has passed.
    if (!refusal && endpoint->second.refuse)
        refusal = endpoint->second.refuse(api);
    if (!refusal)
        return true;
    auto responder = makeResponder(request, socket);
    respond(responder, *refusal);
    // Returning false makes QAbstractHttpServer call missingHandler, which would write a 404 after
    // the refusal if this mark were not set.
    socket->setProperty(answeredProperty, true);
    return false;
}

void ApiServer::takeWebSockets() {
    // Drains the queue, so no connection is left waiting if several are pending when the signal
    // arrives. A socket whose path has no endpoint is destroyed at the end of its round.
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        const auto endpoint = webSocketEndpoints_.find(socket->requestUrl().path());
        if (endpoint != webSocketEndpoints_.end())
            endpoint->second.accept(std::move(socket));
    }
}

// Keeps pairs in order, duplicates included. A part without '=' gets an empty value, and only the
// first '=' separates, so "a=b=c" gives "a" and "b=c".
QList<QPair<QString, QString>> ApiServer::decodeQuery(const QByteArray& rawQuery) {
    QList<QPair<QString, QString>> pairs;
    if (rawQuery.isEmpty())
        return pairs;
    for (const QByteArray& part : rawQuery.split('&')) {
        if (part.isEmpty())
            continue;
        const auto eq = part.indexOf('=');
        QByteArray key = eq < 0 ? part : part.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        // Has to happen before percent-decoding, so that an escaped plus survives: "a+b%2Bc"
        // becomes "a b+c".
        key.replace('+', ' ');
        value.replace('+', ' ');
        pairs.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return pairs;
}

// Returns nothing when the key is accepted, otherwise the response to send.
std::optional<ApiResponse> ApiServer::checkApiKey(const QByteArray& key) const {
    if (key.isEmpty())
        return ApiResponse::message(401, QStringLiteral("No API key found in request"));
    const auto verified = jwt_.verify(key, QDateTime::currentSecsSinceEpoch());
    const auto role = verified.claims.value(QStringLiteral("role")).toString();
    // A valid signature is not enough: a token with the role "authenticated" belongs to a
    // signed-in user and does not count as an API key.
    if (verified.status != Jwt::Status::Valid ||
        (role != QStringLiteral("anon") && role != QStringLiteral("service_role"))) {
        auto response = ApiResponse::message(401, QStringLiteral("Invalid API key"));
        return response;
    }
    return std::nullopt;
}

// Returns true once the request has been answered or queued; false passes it to missingHandler.
bool ApiServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (isWebSocketUpgrade(request))
        return handleUpgrade(request, socket);
    QString prefix;
    const Service* service = serviceFor(request.url().path(), &prefix);
    if (!service)
        return false;

    // Shared because the workers' callback needs it after this function has returned.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    ApiRequest api = toApiRequest(request, request.url().path().mid(prefix.size()));
    api.peer = request.remoteAddress().toString();

    if (api.body.size() > limits_.maxBodyBytes) {
        respond(*responder, ApiResponse::message(413, QStringLiteral("Payload too large")));
        return true;
    }
    if (service->requiresApiKey) {
        QByteArray key = api.header("apikey");
        if (key.isEmpty())
            key = api.queryValue(QStringLiteral("apikey")).toUtf8();
        if (auto refusal = checkApiKey(key)) {
            respond(*responder, *refusal);
            return true;
        }
    }
    // Becomes null when the socket is destroyed, which lets the callback test it without touching
    // freed memory.
    QPointer<QTcpSocket> guard(socket);
    // Worked out before the job is built, since api is moved into the handler there.
    const QString caller = callerOf(api, *socket);
    // Set once the job exists: a client that goes away cancels its statement.
    auto gone = std::make_shared<QMetaObject::Connection>();
    const auto ticket = service->workers->submit(
        caller,
        [handler = service->handler, api = std::move(api)](PgConnection& db) {
            return handler(api, db);
        },
        [responder, guard, gone](const ApiResponse& response) {
            // The job is over, so a later disconnect must not cancel its ticket.
            QObject::disconnect(*gone);
            // The client may have gone while the database worked.
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                respond(*responder, response);
        });
    *gone = connect(socket, &QAbstractSocket::disconnected, socket, [ticket] { ticket->cancel(); });
    return true;
}

// Names the party a job is queued for: the user of a valid bearer token, otherwise the single
// connection. Nothing is refused here; an invalid token, or one without a subject such as a plain
// API key, just falls back to the connection.
QString ApiServer::callerOf(const ApiRequest& request, const QTcpSocket& socket) const {
    const QByteArray authorization = request.header("authorization").trimmed();
    // "bearer " is seven characters long and is compared without regard to case; the size test
    // makes sure something follows it.
    if (authorization.size() > 7 && authorization.left(7).toLower() == "bearer ") {
        const auto verified =
            jwt_.verify(authorization.mid(7).trimmed(), QDateTime::currentSecsSinceEpoch());
        const QString subject = verified.claims.value(QStringLiteral("sub")).toString();
        if (verified.status == Jwt::Status::Valid && !subject.isEmpty())
            return QStringLiteral("user:") + subject;
    }
    return QStringLiteral("connection:%1:%2")
        .arg(socket.peerAddress().toString())
        .arg(socket.peerPort());
}

void ApiServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (socket->property(answeredProperty).toBool())
        return;
    auto responder = makeResponder(request, socket);
    respond(responder, ApiResponse::message(404, QStringLiteral("Not found")));
}

void ApiServer::respond(QHttpServerResponder& responder, const ApiResponse& response) {
    const auto status = static_cast<QHttpServerResponder::StatusCode>(response.status);
    responder.writeStatusLine(status);
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        // A value with a line break would end the header early and start one of its own.
        if (std::any_of(value.begin(), value.end(), [](char c) {
                return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
            }))
            continue;
        responder.writeHeader(name, value);
        hasLength = hasLength || name.compare("content-length", Qt::CaseInsensitive) == 0;
    }
    // A length set by the service is kept. Otherwise the body size is sent, even when it is 0, so
    // the client knows where the response ends.
    if (!hasLength)
        responder.writeHeader("Content-Length", QByteArray::number(response.body.size()));
    responder.writeBody(response.body);
}

} // namespace zestrel::backend
