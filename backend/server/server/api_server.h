#pragma once

#include "core/api_types.h"
#include "core/jwt.h"
#include "server/db_workers.h"

#include <functional>
#include <map>
#include <memory>
#include <QAbstractHttpServer>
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
    };

    ApiServer(const Jwt& jwt, qint64 maxBodyBytes, QObject* parent = nullptr);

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
    std::optional<ApiResponse> checkApiKey(const ApiRequest& request) const;
    static void respond(QHttpServerResponder& responder, const ApiResponse& response);

    const Jwt& jwt_;
    qint64 maxBodyBytes_;
    std::map<QString, Service> services_;
    std::map<QString, WebSocketEndpoint> webSocketEndpoints_;
};

} // namespace zestrel::backend
