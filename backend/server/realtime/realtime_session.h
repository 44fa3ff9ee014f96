#pragma once

#include "core/jwt.h"
#include "realtime/binding_request.h"
#include "realtime/channel_token.h"
#include "realtime/phoenix_message.h"
#include "realtime/subscription.h"

#include <map>
#include <memory>
#include <optional>
#include <QObject>
#include <QTimer>
#include <QWebSocket>

namespace zestrel::backend {

// What a session needs from the service that owns it.
class ChannelHost {
public:
    virtual ~ChannelHost() = default;
    // Checks a joined channel's bindings (and that its identity's session lives) off the
    // socket's thread; the answer comes back through RealtimeSession::subscribed,
    // subscriptionFailed or joinRefused.
    virtual void requestSubscription(quint64 session, const std::string& topic, quint64 serial,
                                     const ChannelIdentity& identity,
                                     std::vector<BindingRequest> requests) = 0;
    // A channel now speaks for another token; a token of an ended session closes it.
    virtual void tokenChanged(quint64 session, const std::string& topic, quint64 serial,
                              const ChannelIdentity& identity) = 0;
    // A subscribed channel is gone (left, replaced, closed).
    virtual void channelClosed(quint64 session, const std::string& topic, quint64 serial) = 0;
    // The socket is gone; the session may be deleted once control returns to the event loop.
    virtual void sessionEnded(quint64 session) = 0;
};

// How much one socket may ask for.
constexpr size_t maxChannelsPerSocket = 100;
constexpr size_t maxBindingsPerJoin = 32;

// A joined channel. `serial` tells a rejoin of the same topic from the join before it.
struct Channel {
    std::string topic;
    std::string name; // the topic without "realtime:"
    Json joinRef;
    quint64 serial = 0;
    ChannelIdentity identity;
    std::vector<BindingRequest> requests;
    std::vector<ActiveBinding> bindings; // empty until the database side is ready
    // The join's reply waits until the bindings are active: a client that reads after its
    // join was acknowledged misses no change.
    std::optional<Json> pendingReplyRef;
};

// One WebSocket speaking the Phoenix channel protocol: heartbeats, joins with
// postgres_changes bindings, token updates, leaves, and idle and token-expiry shutdowns.
class RealtimeSession : public QObject {
    Q_OBJECT
public:
    // `keyIdentity`: the claims of the socket's API key, for joins without a user token.
    RealtimeSession(quint64 id, std::unique_ptr<QWebSocket> socket, PhoenixVersion version,
                    ChannelIdentity keyIdentity, const Jwt& jwt, ChannelHost& host,
                    int idleTimeoutMs);
    ~RealtimeSession() override;

    quint64 id() const { return id_; }
    const std::map<std::string, Channel>& channels() const { return channels_; }

    void subscribed(const std::string& topic, quint64 serial, std::vector<ActiveBinding> bindings);
    void subscriptionFailed(const std::string& topic, quint64 serial, const std::string& message);
    // The join cannot be served at all (its token's session ended): an error reply, no channel.
    void joinRefused(const std::string& topic, quint64 serial, const std::string& reason);
    // Closes a channel with a system error, unless it was left or rejoined meanwhile.
    void closeChannel(const std::string& topic, quint64 serial, const std::string& message);
    // Asks again for a channel whose subscription failed for a passing reason.
    void resubscribe(const std::string& topic, quint64 serial);
    // Pushes a postgres_changes event unless the channel was left or rejoined meanwhile or
    // now speaks for someone else. `data` is the event's data object as JSON text.
    void deliver(const std::string& topic, quint64 serial, const std::string& principal,
                 const std::vector<int>& ids, const std::string& data);

private:
    void received(const QString& text);
    void join(const PhoenixMessage& message);
    void updateToken(Channel& channel, const Json& payload);
    void leave(const PhoenixMessage& message);
    // `topic` by value: callers pass the name held by the channel that goes here.
    void closeWithError(std::string topic, const std::string& message);
    void scheduleExpiry();
    void closeExpiredChannels();
    void ended();

    void reply(const PhoenixMessage& to, const char* status, const Json& response);
    void replyToJoin(Channel& channel, const char* status, const Json& response);
    void erase(std::map<std::string, Channel>::iterator channel);
    void push(const Channel& channel, const char* event, const Json& payload);
    void send(const std::string& frame);
    Channel* find(const std::string& topic, quint64 serial);

    quint64 id_;
    std::unique_ptr<QWebSocket> socket_;
    PhoenixVersion version_;
    ChannelIdentity keyIdentity_;
    const Jwt& jwt_;
    ChannelHost& host_;
    std::map<std::string, Channel> channels_;
    quint64 nextSerial_ = 1;
    QTimer idle_;
    QTimer expiry_;
    bool ended_ = false;
};

} // namespace zestrel::backend
