#pragma once

#include "auth_client.h"
#include "phoenix_frame.h"
#include "realtime_channel.h"

#include <chrono>
#include <memory>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <vector>

class QWebSocket;

namespace zestrel::supabase {

struct RealtimeOptions {
    std::chrono::milliseconds heartbeatInterval{25000};
    // Join and connect attempts that get no answer within this time count as failed.
    std::chrono::milliseconds timeout{10000};
    // Waits before the 1st, 2nd, … attempt to reopen a lost socket; the last one repeats.
    QList<std::chrono::milliseconds> reconnectDelays{
        std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
        std::chrono::milliseconds(5000), std::chrono::milliseconds(10000)};
    // The same for joining again after a refused or failed join.
    QList<std::chrono::milliseconds> rejoinDelays{
        std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
        std::chrono::milliseconds(5000), std::chrono::milliseconds(10000)};
    // The socket stays open this long after the last channel is removed, so that replacing a
    // channel does not reconnect.
    std::chrono::milliseconds lingerAfterLastChannel{50000};
};

// The realtime socket of one backend client: one WebSocket for all channels, opened with the
// first subscription, kept alive by heartbeats, reopened with back-off when it is lost (every
// subscribed channel then joins again), and closed some time after the last channel is gone.
// Joins carry the current user's access token (else the API key); a changed token is sent to
// every joined channel when the auth client signs in, out or refreshes.
class RealtimeClient : public QObject {
    Q_OBJECT
public:
    // `realtimeUrl`: "ws(s)://…/realtime/v1". `auth` may be null: joins then use the key.
    RealtimeClient(QUrl realtimeUrl, QByteArray apiKey, AuthClient* auth,
                   RealtimeOptions options = {}, QObject* parent = nullptr);
    ~RealtimeClient() override;

    // The registered channel of that name, or a new one.
    std::shared_ptr<RealtimeChannel> channel(const QString& name);
    // Leaves the channel and drops it; its handlers are not called any more.
    void removeChannel(const std::shared_ptr<RealtimeChannel>& channel);
    void removeAllChannels();
    std::vector<std::shared_ptr<RealtimeChannel>> channels() const { return channels_; }

    bool isConnected() const;
    // "ws(s)://…/realtime/v1/websocket?apikey=…&vsn=2.0.0"
    QUrl socketUrl() const;
    const RealtimeOptions& options() const { return options_; }

signals:
    void connectedChanged(bool connected);

private:
    friend class RealtimeChannel;

    // For channels.
    void ensureOpen();
    std::string makeRef();
    void send(const PhoenixFrame& frame);
    QByteArray currentToken() const;

    void openSocket();
    void socketConnected(QWebSocket* socket);
    void socketLost(QWebSocket* socket);
    void textReceived(const QString& text);
    void heartbeat();
    void closeSocket();
    void updateTokens();
    void dropSocket();
    bool anyChannelWanted() const;

    struct DeleteLater {
        void operator()(QWebSocket* socket) const;
    };

    QUrl realtimeUrl_;
    QByteArray apiKey_;
    QPointer<AuthClient> auth_;
    AuthSubscription authSubscription_;
    RealtimeOptions options_;
    std::vector<std::shared_ptr<RealtimeChannel>> channels_;
    std::unique_ptr<QWebSocket, DeleteLater> socket_;
    bool connected_ = false;
    quint64 nextRef_ = 1;
    std::string pendingHeartbeat_;
    int reconnectAttempts_ = 0;
    QTimer heartbeatTimer_;
    QTimer reconnectTimer_;
    QTimer connectTimeout_;
    QTimer lingerTimer_;
};

} // namespace zestrel::supabase
