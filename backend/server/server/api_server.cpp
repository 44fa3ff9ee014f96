#include "server/api_server.h"

#include <memory>
#include <QDateTime>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>

namespace zestrel::backend {

namespace {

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

ApiResponse message(int status, const QString& text) {
    return ApiResponse::json(status, QJsonDocument(QJsonObject{{QStringLiteral("message"), text}})
                                         .toJson(QJsonDocument::Compact));
}

// The exact test QAbstractHttpServer applies before it hands a socket to its WebSocket server.
bool isWebSocketUpgrade(const QHttpServerRequest& request) {
    return request.value("connection").toLower().contains("upgrade") &&
           request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

// Marks a socket whose refusal was written, so the fallback answer stays unwritten.
constexpr char answeredProperty[] = "zestrel_answered";

} // namespace

ApiServer::ApiServer(const Jwt& jwt, qint64 maxBodyBytes, QObject* parent)
    : QAbstractHttpServer(parent)
    , jwt_(jwt)
    , maxBodyBytes_(maxBodyBytes) {
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &ApiServer::takeWebSockets);
}

void ApiServer::addService(const QString& prefix, Service service) {
    services_[prefix] = std::move(service);
}

void ApiServer::addWebSocketEndpoint(const QString& path, WebSocketEndpoint endpoint) {
    webSocketEndpoints_[path] = std::move(endpoint);
}

ApiRequest ApiServer::toApiRequest(const QHttpServerRequest& request, const QString& path) {
    ApiRequest api;
    api.method = methodName(request.method());
    api.path = path.isEmpty() ? QStringLiteral("/") : path;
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
    std::optional<ApiResponse> refusal = checkApiKey(api);
    if (!refusal && endpoint->second.refuse)
        refusal = endpoint->second.refuse(api);
    if (!refusal)
        return true;
    auto responder = makeResponder(request, socket);
    respond(responder, *refusal);
    socket->setProperty(answeredProperty, true);
    return false;
}

void ApiServer::takeWebSockets() {
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        const auto endpoint = webSocketEndpoints_.find(socket->requestUrl().path());
        if (endpoint != webSocketEndpoints_.end())
            endpoint->second.accept(std::move(socket));
    }
}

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
        key.replace('+', ' ');
        value.replace('+', ' ');
        pairs.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return pairs;
}

std::optional<ApiResponse> ApiServer::checkApiKey(const ApiRequest& request) const {
    QByteArray key = request.header("apikey");
    if (key.isEmpty())
        key = request.queryValue(QStringLiteral("apikey")).toUtf8();
    if (key.isEmpty())
        return message(401, QStringLiteral("No API key found in request"));
    const auto verified = jwt_.verify(key, QDateTime::currentSecsSinceEpoch());
    const auto role = verified.claims.value(QStringLiteral("role")).toString();
    if (verified.status != Jwt::Status::Valid ||
        (role != QStringLiteral("anon") && role != QStringLiteral("service_role"))) {
        auto response = message(401, QStringLiteral("Invalid API key"));
        return response;
    }
    return std::nullopt;
}

bool ApiServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (isWebSocketUpgrade(request))
        return handleUpgrade(request, socket);
    const QString fullPath = request.url().path();
    const Service* service = nullptr;
    QString prefix;
    for (const auto& [candidate, entry] : services_) {
        if (fullPath == candidate || fullPath.startsWith(candidate + QLatin1Char('/'))) {
            service = &entry;
            prefix = candidate;
            break;
        }
    }
    if (!service)
        return false;

    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    ApiRequest api = toApiRequest(request, fullPath.mid(prefix.size()));

    if (api.body.size() > maxBodyBytes_) {
        respond(*responder, message(413, QStringLiteral("Payload too large")));
        return true;
    }
    if (service->requiresApiKey) {
        if (auto refusal = checkApiKey(api)) {
            respond(*responder, *refusal);
            return true;
        }
    }
    QPointer<QTcpSocket> guard(socket);
    service->workers->submit([handler = service->handler,
                              api = std::move(api)](PgConnection& db) { return handler(api, db); },
                             [responder, guard](ApiResponse response) {
                                 // The client may have gone while the database worked.
                                 if (guard)
                                     respond(*responder, response);
                             });
    return true;
}

void ApiServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (socket->property(answeredProperty).toBool())
        return;
    auto responder = makeResponder(request, socket);
    respond(responder, message(404, QStringLiteral("Not found")));
}

void ApiServer::respond(QHttpServerResponder& responder, const ApiResponse& response) {
    const auto status = static_cast<QHttpServerResponder::StatusCode>(response.status);
    responder.writeStatusLine(status);
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        responder.writeHeader(name, value);
        hasLength = hasLength || name.compare("content-length", Qt::CaseInsensitive) == 0;
    }
    if (!hasLength)
        responder.writeHeader("Content-Length", QByteArray::number(response.body.size()));
    responder.writeBody(response.body);
}

} // namespace zestrel::backend
