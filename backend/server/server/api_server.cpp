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

} // namespace

ApiServer::ApiServer(const Jwt& jwt, qint64 maxBodyBytes, QObject* parent)
    : QAbstractHttpServer(parent)
    , jwt_(jwt)
    , maxBodyBytes_(maxBodyBytes) {}

void ApiServer::addService(const QString& prefix, Service service) {
    services_[prefix] = std::move(service);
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
    ApiRequest api;
    api.method = methodName(request.method());
    api.path = fullPath.mid(prefix.size());
    if (api.path.isEmpty())
        api.path = QStringLiteral("/");
    api.query = decodeQuery(request.url().query(QUrl::FullyEncoded).toUtf8());
    for (const auto& [name, value] : request.headers())
        api.headers.insert(name.toLower(), value);
    api.body = request.body();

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
