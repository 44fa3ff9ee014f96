#pragma once

#include "phoenix_frame.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <vector>

namespace zestrel::supabase {

class RealtimeClient;

// One change of a database row, as the realtime service delivers it.
struct PostgresChange {
    QString eventType; // "INSERT", "UPDATE" or "DELETE"
    QString schema;
    QString table;
    QString commitTimestamp; // UTC, ISO 8601
    // The row after the change; empty for a delete.
    nlohmann::ordered_json newRecord = nlohmann::ordered_json::object();
    // The row before the change as far as the service knows it (for a delete at least the
    // primary key, "id"); empty for an insert.
    nlohmann::ordered_json oldRecord = nlohmann::ordered_json::object();
};

enum class ChannelState { Closed, Joining, Joined, Errored };

// What a subscription reports to its status callback.
enum class ChannelStatus { Subscribed, TimedOut, Closed, ChannelError };

// A named channel of the realtime socket with its database change bindings. Created and owned
// by RealtimeClient; joining, rejoining after failures and token updates happen by themselves
// once subscribe() was called. Handlers run on the GUI thread and never after the channel was
// unsubscribed or removed.
class RealtimeChannel {
    struct Key {
        explicit Key() = default;
    };

public:
    using ChangeHandler = std::function<void(const PostgresChange&)>;
    using SystemHandler = std::function<void(const nlohmann::ordered_json& payload)>;
    using StatusCallback = std::function<void(ChannelStatus status, const QString& message)>;

    RealtimeChannel(Key, RealtimeClient& client, QString name);
    ~RealtimeChannel();
    RealtimeChannel(const RealtimeChannel&) = delete;
    RealtimeChannel& operator=(const RealtimeChannel&) = delete;

    // The name given to RealtimeClient::channel().
    const QString& name() const { return name_; }
    // "realtime:" + name, as the socket addresses it.
    QString topic() const;
    ChannelState state() const { return state_; }

    // `event`: "*", "INSERT", "UPDATE" or "DELETE"; `filter` as "family_id=eq.<id>", empty for
    // none. A binding added to a subscribed channel takes effect with a fresh join.
    RealtimeChannel& onPostgresChanges(QString event, QString schema, QString table, QString filter,
                                       ChangeHandler handler);
    // Service messages of the channel, e.g. {"extension":"postgres_changes","status":"ok",…}
    // once the database side is listening.
    RealtimeChannel& onSystem(SystemHandler handler);

    // Joins now or as soon as the socket is open. The callback is optional.
    void subscribe(StatusCallback onStatus = {});
    // Leaves; the channel stays registered and may be subscribed again.
    void unsubscribe();

private:
    friend class RealtimeClient;

    struct Binding {
        QString event;
        QString schema;
        QString table;
        QString filter;
        ChangeHandler handler;
        std::optional<qint64> serverId;
    };

    // Called by the client.
    void socketOpened();
    void socketClosed();
    void received(const PhoenixFrame& frame);
    // Sends the current access token when it differs from the one the server has.
    void updateToken(const QByteArray& token);
    // Leaves and forgets the handlers: nothing of this channel is called any more.
    void detach();

    void join();
    void joinReplied(const nlohmann::ordered_json& payload);
    void failed(ChannelStatus status, const QString& message, bool retry);
    void deliverChange(const nlohmann::ordered_json& payload);
    void deliverSystem(const nlohmann::ordered_json& payload);
    void sendLeave();
    void report(ChannelStatus status, const QString& message);
    nlohmann::ordered_json joinPayload() const;

    QPointer<RealtimeClient> client_;
    QString name_;
    ChannelState state_ = ChannelState::Closed;
    bool wanted_ = false; // subscribe() called and not undone
    std::string joinRef_;
    QByteArray sentToken_;
    std::vector<Binding> bindings_;
    std::vector<SystemHandler> systemHandlers_;
    StatusCallback onStatus_;
    int rejoinAttempts_ = 0;
    QTimer joinTimeout_;
    QTimer rejoinTimer_;
};

} // namespace zestrel::supabase
