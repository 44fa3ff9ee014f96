/*
 * Keeps one websocket for all channels, opening it when a channel is wanted and closing it some
 * time after the last one is removed. Incoming text is decoded and handed to the channels by
 * topic, while outgoing frames from the channels pass through send(). A failed connect, a drop or
 * an unanswered heartbeat leads to socketLost(), which tells the channels and schedules a
 * reconnect; after connecting, each wanted channel joins again. Loops that call into channels run
 * over a copy of channels_, since callbacks may change the list.
 */
#include "realtime_client.h"

#include "wire_helpers.h"

#include <algorithm>
#include <QUrlQuery>
#include <QWebSocket>

namespace zestrel::supabase {
namespace {

using Json = nlohmann::ordered_json;

// The serializer the official JavaScript client speaks by default.
const QString protocolVersion = QStringLiteral("2.0.0");

} // namespace

// A socket is often released from inside one of its own signals, where deleting it at once would
// destroy an object still in use.
void RealtimeClient::DeleteLater::operator()(QWebSocket* socket) const {
    if (socket)
        socket->deleteLater();
}

RealtimeClient::RealtimeClient(QUrl realtimeUrl, QByteArray apiKey, AuthClient* auth,
                               RealtimeOptions options, QObject* parent)
    : QObject(parent)
    , realtimeUrl_(std::move(realtimeUrl))
    , apiKey_(std::move(apiKey))
    , auth_(auth)
    , options_(std::move(options)) {
    heartbeatTimer_.setInterval(options_.heartbeatInterval);
    connect(&heartbeatTimer_, &QTimer::timeout, this, &RealtimeClient::heartbeat);
    reconnectTimer_.setSingleShot(true);
    connect(&reconnectTimer_, &QTimer::timeout, this, &RealtimeClient::openSocket);
    connectTimeout_.setSingleShot(true);
    // A connect attempt that hangs is handled like a lost connection, so it too ends in a delayed
    // retry.
    connect(&connectTimeout_, &QTimer::timeout, this, [this] {
        if (socket_ && !connected_)
            socketLost(socket_.get());
    });
    lingerTimer_.setSingleShot(true);
    // Checked again on expiry, so that a channel created in the meantime keeps its socket.
    connect(&lingerTimer_, &QTimer::timeout, this, [this] {
        if (channels_.empty())
            closeSocket();
    });
    if (auth) {
        // These events can change the bearer, and signing out makes currentToken() fall back to
        // the API key.
        authSubscription_ = auth->onAuthStateChange([this](const AuthState& state) {
            switch (state.event) {
            case AuthChangeEvent::SignedIn:
            case AuthChangeEvent::SignedOut:
            case AuthChangeEvent::TokenRefreshed:
            case AuthChangeEvent::UserUpdated:
                updateTokens();
                break;
            default:
                break;
            }
        });
    }
}

// Auth events stop first, then the channels are detached while their leaves can still be sent, and
// the socket closes last. A channel someone still holds has lost its client and throws on
// subscribe().
RealtimeClient::~RealtimeClient() {
    authSubscription_.unsubscribe();
    for (const auto& channel : channels_)
        channel->detach();
    channels_.clear();
    closeSocket();
}

// Asking twice for a name gives the same channel, bindings included, so no two channels share a
// topic.
std::shared_ptr<RealtimeChannel> RealtimeClient::channel(const QString& name) {
    for (const auto& existing : channels_)
        if (existing->name() == name)
            return existing;
    auto created = std::make_shared<RealtimeChannel>(RealtimeChannel::Key{}, *this, name);
    channels_.push_back(created);
    lingerTimer_.stop();
    return created;
}

void RealtimeClient::removeChannel(const std::shared_ptr<RealtimeChannel>& channel) {
    const auto it = std::find(channels_.begin(), channels_.end(), channel);
    if (it == channels_.end())
        return;
    const std::shared_ptr<RealtimeChannel> removed = *it; // `channel` may be that very entry
    // Taken off the list before detach(), yet the socket stays open for the linger time: the leave
    // can go out, and a channel created soon after needs no new connection.
    channels_.erase(it);
    removed->detach();
    if (channels_.empty())
        lingerTimer_.start(options_.lingerAfterLastChannel);
}

void RealtimeClient::removeAllChannels() {
    // Emptying the member first leaves the loop with a list nobody else can change.
    const auto all = std::exchange(channels_, {});
    for (const auto& channel : all)
        channel->detach();
    lingerTimer_.start(options_.lingerAfterLastChannel);
}

bool RealtimeClient::isConnected() const {
    return connected_;
}

// The suffix is added to the existing path, so "/a" becomes "/a/websocket"; a query already in the
// base URL is replaced.
QUrl RealtimeClient::socketUrl() const {
    QUrl url = realtimeUrl_;
    url.setPath(url.path() + QStringLiteral("/websocket"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("apikey"), QString::fromUtf8(apiKey_));
    query.addQueryItem(QStringLiteral("vsn"), protocolVersion);
    url.setQuery(query);
    return url;
}

void RealtimeClient::ensureOpen() {
    lingerTimer_.stop();
    // A socket that is connecting or open, or a pending reconnect, will already serve the new
    // channel; opening another would abort the first or skip the back-off.
    if (socket_ || reconnectTimer_.isActive())
        return;
    openSocket();
}

// Channels and heartbeats draw from the same counter, so a ref is not reused between them.
std::string RealtimeClient::makeRef() {
    return std::to_string(nextRef_++);
}

// Frames are dropped, not queued, while disconnected. Nothing is lost for joins, which are sent
// anew from socketConnected().
void RealtimeClient::send(const PhoenixFrame& frame) {
    if (connected_ && socket_)
        socket_->sendTextMessage(encodePhoenixFrame(frame));
}

QByteArray RealtimeClient::currentToken() const {
    if (auth_)
        if (const auto session = auth_->currentSession())
            return session->accessToken;
    return apiKey_;
}

void RealtimeClient::openSocket() {
    dropSocket();
    // The last subscriber may have left while the reconnect timer was running.
    if (!anyChannelWanted())
        return;
    socket_.reset(new QWebSocket());
    // The handlers capture the pointer to compare it with socket_, so a signal from a socket
    // already replaced is ignored.
    QWebSocket* socket = socket_.get();
    connect(socket, &QWebSocket::connected, this, [this, socket] { socketConnected(socket); });
    // Reaching the unconnected state covers both a refused connect and a later drop.
    connect(socket, &QWebSocket::stateChanged, this,
            [this, socket](QAbstractSocket::SocketState state) {
                if (state == QAbstractSocket::UnconnectedState)
                    socketLost(socket);
            });
    connect(socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::textReceived);
    connectTimeout_.start(options_.timeout);
    socket->open(socketUrl());
}

void RealtimeClient::socketConnected(QWebSocket* socket) {
    if (socket != socket_.get())
        return;
    connectTimeout_.stop();
    // Must precede socketOpened(), as send() discards the joins while this is false.
    connected_ = true;
    reconnectAttempts_ = 0;
    pendingHeartbeat_.clear();
    heartbeatTimer_.start();
    emit connectedChanged(true);
    const auto channels = channels_;
    for (const auto& channel : channels)
        channel->socketOpened();
}

void RealtimeClient::socketLost(QWebSocket* socket) {
    if (!socket || socket != socket_.get())
        return;
    const bool wasConnected = connected_;
    // Dropped before the channels hear of it, so a status callback that asks isConnected() gets
    // false.
    dropSocket();
    const auto channels = channels_;
    for (const auto& channel : channels)
        channel->socketClosed();
    // A connect attempt that never succeeded changes nothing for listeners and emits no signal.
    if (wasConnected)
        emit connectedChanged(false);
    // The delay step grows with each loss in a row, 0, 1, 2 and so on, and starts over after a
    // successful connect.
    if (anyChannelWanted() && !reconnectTimer_.isActive())
        reconnectTimer_.start(backOff(options_.reconnectDelays, reconnectAttempts_++));
}

void RealtimeClient::textReceived(const QString& text) {
    const auto frame = decodePhoenixFrame(text);
    if (!frame)
        return;
    if (frame->topic == QLatin1String("phoenix")) {
        // Just the reply to the heartbeat in flight counts; one with another ref leaves it
        // pending.
        if (frame->event == QLatin1String("phx_reply") && frame->ref.is_string() &&
            frame->ref.get<std::string>() == pendingHeartbeat_)
            pendingHeartbeat_.clear();
        return;
    }
    // A handler may remove channels or drop this client; the copy keeps the loop valid.
    const QPointer<RealtimeClient> self(this);
    const auto channels = channels_;
    for (const auto& channel : channels) {
        if (!self)
            return;
        if (channel->topic() == frame->topic)
            channel->received(*frame);
    }
}

void RealtimeClient::heartbeat() {
    if (!connected_)
        return;
    if (!pendingHeartbeat_.empty()) {
        // No answer within one interval: the connection is dead even if TCP does not know yet.
        socketLost(socket_.get());
        return;
    }
    // Stays set until the reply clears it. If "12" is sent now and still pending at the next tick,
    // the socket is given up, so the server has one interval to answer.
    pendingHeartbeat_ = makeRef();
    send(PhoenixFrame{nullptr, pendingHeartbeat_, QStringLiteral("phoenix"),
                      QStringLiteral("heartbeat"), Json::object()});
    // A refresh whose event was missed still reaches the channels.
    updateTokens();
}

void RealtimeClient::closeSocket() {
    reconnectTimer_.stop();
    lingerTimer_.stop();
    reconnectAttempts_ = 0;
    const bool wasConnected = connected_;
    if (socket_) {
        // A polite close; the socket is deleted once the event loop gets to it.
        socket_->disconnect(this);
        socket_->close(QWebSocketProtocol::CloseCodeNormal);
        socket_.reset();
    }
    // The socket is gone by now; this resets the flag, the timers and the pending heartbeat.
    dropSocket();
    if (wasConnected)
        emit connectedChanged(false);
}

// Ends the connection without telling channels or listeners, which is left to the caller. The
// signals are cut before abort(), whose state change would otherwise re-enter socketLost().
void RealtimeClient::dropSocket() {
    connected_ = false;
    heartbeatTimer_.stop();
    connectTimeout_.stop();
    pendingHeartbeat_.clear();
    if (!socket_)
        return;
    socket_->disconnect(this);
    socket_->abort();
    socket_.reset();
}

// Counts channels waiting for a retry as well, since wanted_ stays true through failures.
bool RealtimeClient::anyChannelWanted() const {
    return std::any_of(channels_.begin(), channels_.end(),
                       [](const auto& channel) { return channel->wanted_; });
}

void RealtimeClient::updateTokens() {
    const QByteArray token = currentToken();
    const auto channels = channels_;
    for (const auto& channel : channels)
        channel->updateToken(token);
}

} // namespace zestrel::supabase
