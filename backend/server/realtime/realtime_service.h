#pragma once

#include "core/api_types.h"
#include "core/jwt.h"
#include "core/session_gate.h"
#include "realtime/captured_change.h"
#include "realtime/change_listener.h"
#include "realtime/database_lane.h"
#include "realtime/realtime_session.h"

#include <map>
#include <memory>
#include <optional>
#include <QObject>
#include <QWebSocket>
#include <vector>

namespace zestrel::backend {

// The realtime service below /realtime/v1/websocket: Phoenix sessions on the HTTP thread,
// change capture on a thread of its own, and the row-rule checks on database lanes, one
// lane per table so that each table's changes stay in commit order.
class RealtimeService : public QObject, private ChannelHost {
    Q_OBJECT
public:
    struct Settings {
        QByteArray captureConninfo; // may create triggers on the published tables
        QByteArray readerConninfo;  // the authenticator role, which may act as API roles
        int idleTimeoutMs = 60000;
        int lanes = 2;
        // Joins of a signed-out session are refused; none: tokens live until they expire.
        SessionGate* sessions = nullptr;
        // Larger client messages close the socket.
        qint64 maxMessageBytes = 1024 * 1024;
    };

    RealtimeService(const Jwt& jwt, Settings settings, QObject* parent = nullptr);
    ~RealtimeService() override;

    // Installs the change capture and starts following it; throws std::runtime_error when
    // the database refuses. Without it, sessions still work but no change ever arrives.
    void start();

    // Refusal of an upgrade the service cannot serve: an unknown protocol version.
    static std::optional<ApiResponse> refuseUpgrade(const ApiRequest& request);
    // Takes an upgraded socket whose API key was checked at the upgrade.
    void accept(std::unique_ptr<QWebSocket> socket);

    int sessionCount() const { return int(sessions_.size()); }

    // Sessions of `userId` ended: channels speaking for one of them are closed.
    void sessionsEnded(const QString& userId);

private:
    struct ChannelKey {
        quint64 session = 0;
        std::string topic;
        quint64 serial = 0;
        std::string sessionId; // of the channel's token
        std::string userId;
    };

    void requestSubscription(quint64 session, const std::string& topic, quint64 serial,
                             const ChannelIdentity& identity,
                             std::vector<BindingRequest> requests) override;
    void tokenChanged(quint64 session, const std::string& topic, quint64 serial,
                      const ChannelIdentity& identity) override;
    void channelClosed(quint64 session, const std::string& topic, quint64 serial) override;
    void sessionEnded(quint64 session) override;

    // Checks on a lane whether the channels' sessions live and closes those that do not.
    void closeEndedSessions(std::vector<ChannelKey> channels);
    void index(quint64 session, const std::string& topic, quint64 serial,
               const std::vector<ActiveBinding>& bindings);
    void unindex(quint64 session, const std::string& topic);
    void dispatch(const CapturedChange& change);
    RealtimeSession* session(quint64 id) const;

    const Jwt& jwt_;
    Settings settings_;
    std::map<quint64, std::unique_ptr<RealtimeSession>> sessions_;
    quint64 nextSession_ = 1;
    size_t nextLane_ = 0;
    std::vector<std::unique_ptr<DatabaseLane>> lanes_;
    std::unique_ptr<ChangeListener> listener_;
    // Subscribed channels by the tables their bindings cover ("schema.table"), so a change
    // looks only at its own table's channels: (session, topic) → the channel's serial.
    std::map<std::string, std::map<std::pair<quint64, std::string>, quint64>> subscribers_;
    std::map<std::pair<quint64, std::string>, std::vector<std::string>> subscribedTables_;
};

} // namespace zestrel::backend
