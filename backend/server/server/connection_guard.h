#pragma once

#include "core/api_types.h"

#include <functional>
#include <optional>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

namespace zestrel::backend {

// What one connection may cost before the HTTP server reads it. Qt's server buffers a request
// whole and has no time limits of its own, so these are enforced ahead of it.
struct HttpLimits {
    qint64 maxBodyBytes = 21 * 1024 * 1024;
    // A larger body is read only once the request's key (or bearer token) checked out.
    qint64 maxBodyWithoutKey = 64 * 1024;
    qsizetype maxTargetBytes = 32 * 1024; // path and query
    qsizetype maxHeadBytes = 64 * 1024;   // request line and headers
    int headTimeoutMs = 10000;            // from connecting, or from a request's first byte
    int idleTimeoutMs = 60000;            // between requests
    qint64 slowestBodyBytesPerSecond = 64 * 1024;
    int maxConnections = 512;
};

// The request line and headers of a request, as the guard saw them.
struct RequestHead {
    QByteArray method;
    QByteArray target;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    qint64 contentLength = 0;

    QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
    QByteArray path() const;
};

// Reads along with the HTTP server on one connection (its readyRead slot runs first and only
// peeks) and follows where each request begins and ends. It answers and closes the connection
// itself when a request is too large, malformed or not admitted, and closes connections that
// are too slow to send a request or stay idle too long. WebSocket upgrades leave its watch.
class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    // Decides on a request from its head, before its body is read; a response refuses it.
    using Admit = std::function<std::optional<ApiResponse>(const RequestHead&)>;

    ConnectionGuard(QTcpSocket* socket, const HttpLimits& limits, Admit admit);

    // Writes `response` with "Connection: close", stops the HTTP server reading and closes.
    static void refuse(QTcpSocket* socket, const ApiResponse& response);

private:
    enum class State { Head, Body, Waiting, Upgraded, Closed };

    void readable();
    void written();
    void expired();
    void consume(const QByteArray& bytes);
    void headComplete(const QByteArray& head);
    void close(int status, const QString& message);
    void startHead();
    void arm(qint64 ms);

    QTcpSocket* socket_;
    HttpLimits limits_;
    Admit admit_;
    State state_ = State::Head;
    QByteArray head_;
    qint64 bodyLeft_ = 0;
    bool sawBytes_ = false; // of the current request
    QTimer timer_;
};

// A listener whose connections each get a ConnectionGuard, and which turns new connections
// away while `maxConnections` are open.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    GuardedTcpServer(HttpLimits limits, ConnectionGuard::Admit admit, QObject* parent = nullptr);

    int openConnections() const { return open_; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    HttpLimits limits_;
    ConnectionGuard::Admit admit_;
    int open_ = 0;
};

} // namespace zestrel::backend
