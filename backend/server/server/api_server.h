#pragma once

#include "core/api_types.h"
#include "core/jwt.h"
#include "server/connection_guard.h"
#include "server/db_workers.h"

#include <functional>
#include <map>
#include <memory>
#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QWebSocket>

namespace zestrel::backend {

// The HTTP face of the server: splits requests by service prefix, checks the API key where
// the hosted gateway does, and runs the service on a database worker.
class ApiServer final : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<ApiResponse(const ApiRequest&, PgConnection&)>;

    struct Service {
        bool requiresApiKey = true;
        DbWorkers* workers = nullptr;
        Handler handler;
        // For a service without the key check: whether a request may send a large body (it
        // must name someone the service would accept); unset admits every request.
        std::function<std::optional<ApiResponse>(const RequestHead&)> admitLargeBody;
    };

    ApiServer(const Jwt& jwt, HttpLimits limits, QObject* parent = nullptr);

    // A listener on `address`:`port` whose connections are held to the limits; throws
    // std::runtime_error when it cannot listen.
    quint16 listen(const QHostAddress& address, quint16 port);

    // `prefix` such as "/rest/v1"; the handler sees the path below it.
    void addService(const QString& prefix, Service service);

    // Upgrade requests for exactly `path` become WebSockets once the API key checks out and
    // `refuse` (when set) has no objection; the open sockets go to `accept`.
    struct WebSocketEndpoint {
        std::function<std::optional<ApiResponse>(const ApiRequest&)> refuse;
        std::function<void(std::unique_ptr<QWebSocket>)> accept;
    };
    void addWebSocketEndpoint(const QString& path, WebSocketEndpoint endpoint);

    // Splits a raw query string as the gateway does: "+" is a space, %xx decoded.
    static QList<QPair<QString, QString>> decodeQuery(const QByteArray& rawQuery);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    static ApiRequest toApiRequest(const QHttpServerRequest& request, const QString& path);
    bool handleUpgrade(const QHttpServerRequest& request, QTcpSocket* socket);
    void takeWebSockets();
    std::optional<ApiResponse> checkApiKey(const QByteArray& key) const;
    std::optional<ApiResponse> admit(const RequestHead& head) const;
    const Service* serviceFor(const QString& path, QString* prefix = nullptr) const;
    // Whose turn a request takes in the worker queues: the user of a valid token, else the
    // connection it came on.
    QString callerOf(const ApiRequest& request, const QTcpSocket& socket) const;
    static void respond(QHttpServerResponder& responder, const ApiResponse& response);

    const Jwt& jwt_;
    HttpLimits limits_;
    std::map<QString, Service> services_;
    std::map<QString, WebSocketEndpoint> webSocketEndpoints_;
};

} // namespace zestrel::backend
