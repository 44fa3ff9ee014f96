/*
 * Speaks the Phoenix protocol with one client and holds its channels by topic. Incoming text goes
 * through received to join, updateToken or leave; joins that ask for table changes are passed on
 * to the host, whose answers come back later through subscribed, subscriptionFailed and deliver.
 * Since a topic can be left or joined again in between, those answers carry the channel's serial
 * and find ignores outdated ones. One timer closes idle sockets, another closes channels whose
 * token has expired. When the socket goes, ended clears everything and tells the host.
 */
#include "realtime/realtime_session.h"

#include <algorithm>
#include <limits>
#include <QDateTime>
#include <QPointer>

namespace zestrel::backend {

namespace {

constexpr std::string_view topicPrefix = "realtime:";
// Tokens are checked again at least this often, as well as when they expire.
constexpr qint64 tokenRecheckMs = 5 * 60 * 1000;

// In seconds, the unit of expiresAt.
qint64 now() {
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

RealtimeSession::RealtimeSession(quint64 id, std::unique_ptr<QWebSocket> socket,
                                 PhoenixVersion version, ChannelIdentity keyIdentity,
                                 const Jwt& jwt, ChannelHost& host, int idleTimeoutMs)
    : id_(id)
    , socket_(std::move(socket))
    , version_(version)
    , keyIdentity_(std::move(keyIdentity))
    , jwt_(jwt)
    , host_(host) {
    connect(socket_.get(), &QWebSocket::textMessageReceived, this, &RealtimeSession::received);
    // Binary messages are not read; they only show that the client is alive.
    connect(socket_.get(), &QWebSocket::binaryMessageReceived, this, [this] { idle_.start(); });
    connect(socket_.get(), &QWebSocket::disconnected, this, &RealtimeSession::ended);

    // Any frame counts as a sign of life, as with Phoenix's transport timeout.
    idle_.setSingleShot(true);
    idle_.setInterval(idleTimeoutMs);
    connect(&idle_, &QTimer::timeout, this, [this] {
        socket_->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("idle timeout"));
        // A client that does not answer the close frame is cut off.
        QPointer<QWebSocket> closing(socket_.get());
        // The guarded pointer turns null if the socket is deleted within these two seconds, and as
        // the timer's context is this session, the call is dropped when the session goes first.
        QTimer::singleShot(2000, this, [closing] {
            if (closing)
                closing->abort();
        });
    });
    idle_.start();

    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, &RealtimeSession::closeExpiredChannels);

    // A socket that dropped before the signals were connected will not report it again. The call
    // must be queued: the host stores the session only after this constructor returns, and an
    // immediate sessionEnded would find no entry to remove.
    if (socket_->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, &RealtimeSession::ended, Qt::QueuedConnection);
}

RealtimeSession::~RealtimeSession() {
    // Destroying the socket may still emit disconnected, which must not call ended on a session
    // that is half destroyed.
    socket_->disconnect(this);
}

void RealtimeSession::received(const QString& text) {
    // Restarted before parsing, so a malformed frame also counts as a sign of life.
    idle_.start();
    PhoenixMessage message;
    try {
        message = decodePhoenixMessage(version_, text.toStdString());
    } catch (const PhoenixFrameError&) {
        return; // not ours to answer
    }
    if (message.topic == "phoenix") {
        if (message.event == "heartbeat")
            reply(message, "ok", Json::object());
        return;
    }
    if (message.event == "phx_join") {
        join(message);
        return;
    }
    const auto channel = channels_.find(message.topic);
    // A join_ref other than the channel's belongs to an earlier join of the topic and must not
    // leave or change the present one. A message without join_ref is taken for the present join.
    if (channel == channels_.end() ||
        (!message.joinRef.is_null() && message.joinRef != channel->second.joinRef)) {
        reply(message, "error", {{"reason", "unmatched topic"}});
        return;
    }
    if (message.event == "phx_leave")
        leave(message);
    else if (message.event == "access_token")
        updateToken(channel->second, message.payload);
    // Broadcast and presence are not served here; their messages are dropped.
}

void RealtimeSession::join(const PhoenixMessage& message) {
    if (!message.topic.starts_with(topicPrefix)) {
        reply(message, "error", {{"reason", "unmatched topic"}});
        return;
    }
    // The bare prefix names no channel: "realtime:room" gives the name "room", "realtime:" gives
    // nothing.
    if (message.topic.size() == topicPrefix.size()) {
        reply(message, "error", {{"reason", "TopicNameRequired: You must provide a topic name"}});
        return;
    }
    // A second join of a topic replaces the first, which is closed.
    if (const auto existing = channels_.find(message.topic); existing != channels_.end()) {
        // Copied because erase destroys the original. The close message carries the old join_ref,
        // which tells the client that the earlier join ended and not the new one. This happens
        // before the new request is checked, so a refused join still ends the old channel.
        const Json joinRef = existing->second.joinRef;
        channels_.erase(existing);
        send(encodePhoenixMessage(version_, joinRef, joinRef, message.topic, "phx_close", "{}"));
    }

    ChannelIdentity identity = keyIdentity_;
    // The payload may be any JSON value, and value() throws on anything but an object.
    const Json token =
        message.payload.is_object() ? message.payload.value("access_token", Json()) : Json();
    // Opaque keys ("sb_…") are no tokens; the socket's key stands in for them.
    if (token.is_string() && !token.get<std::string>().empty() &&
        !token.get<std::string>().starts_with("sb_")) {
        try {
            identity = verifyChannelToken(jwt_, QByteArray::fromStdString(token.get<std::string>()),
                                          now());
        } catch (const TokenRejected& rejected) {
            reply(message, "error",
                  {{"reason", std::string("InvalidJWTToken: ") + rejected.what()}});
            return;
        }
    }
    std::vector<BindingRequest> requests;
    try {
        requests = readBindingRequests(message.payload);
    } catch (const JoinConfigError& error) {
        reply(message, "error",
              {{"reason", std::string("UnknownErrorOnChannel: ") + error.what()}});
        return;
    }

    Channel channel;
    channel.topic = message.topic;
    channel.name = message.topic.substr(topicPrefix.size());
    // 1.0.0 clients may leave join_ref out; their join's ref names the join then.
    channel.joinRef = message.joinRef.is_null() ? message.ref : message.joinRef;
    // Each join gets a new serial, so an answer meant for an earlier join of the same topic no
    // longer matches.
    channel.serial = nextSerial_++;
    channel.identity = std::move(identity);
    channel.requests = requests;
    const quint64 serial = channel.serial;
    // Stored only after token and bindings were accepted; the refusals above leave no channel
    // behind.
    channels_[message.topic] = std::move(channel);

    reply(message, "ok", bindingReply(requests));
    if (!requests.empty())
        host_.requestSubscription(id_, message.topic, serial, std::move(requests));
    scheduleExpiry();
}

// Ignores a missing or empty token, an opaque key and the token already in use; the channel then
// keeps its identity. A rejected token closes the channel.
void RealtimeSession::updateToken(Channel& channel, const Json& payload) {
    const Json token = payload.is_object() ? payload.value("access_token", Json()) : Json();
    if (!token.is_string())
        return;
    const std::string text = token.get<std::string>();
    if (text.empty() || text.starts_with("sb_") ||
        QByteArray::fromStdString(text) == channel.identity.token)
        return;
    try {
        channel.identity = verifyChannelToken(jwt_, QByteArray::fromStdString(text), now());
    } catch (const TokenRejected& rejected) {
        // This erases the channel the parameter refers to, so nothing may touch it afterwards.
        closeWithError(channel.topic, rejected.what());
        return;
    }
    scheduleExpiry();
}

void RealtimeSession::leave(const PhoenixMessage& message) {
    // Not checked against end(): received calls this only after it has found the topic.
    const auto channel = channels_.find(message.topic);
    const Json joinRef = channel->second.joinRef;
    channels_.erase(channel);
    reply(message, "ok", Json::object());
    send(encodePhoenixMessage(version_, joinRef, joinRef, message.topic, "phx_close", "{}"));
    // The channel that left may have been the next to expire.
    scheduleExpiry();
}

// The topic is taken by value because updateToken passes the channel's own string, which erase
// destroys before the last message uses it.
void RealtimeSession::closeWithError(std::string topic, const std::string& message) {
    const auto channel = channels_.find(topic);
    if (channel == channels_.end())
        return;
    push(channel->second, "system",
         {{"extension", "system"},
          {"status", "error"},
          {"message", message},
          {"channel", channel->second.name}});
    const Json joinRef = channel->second.joinRef;
    channels_.erase(channel);
    send(encodePhoenixMessage(version_, joinRef, joinRef, topic, "phx_close", "{}"));
}

void RealtimeSession::scheduleExpiry() {
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (const auto& [topic, channel] : channels_)
        earliest = std::min(earliest, channel.identity.expiresAt);
    // The maximum is left standing when there are no channels, and then nothing needs a timer.
    if (earliest == std::numeric_limits<qint64>::max()) {
        expiry_.stop();
        return;
    }
    // A token with 90 seconds left gives 90000 ms, one with an hour left is cut to 300000, and one
    // already expired gives 0. The upper bound also keeps the value within int.
    const qint64 delayMs = std::clamp<qint64>((earliest - now()) * 1000, 0, tokenRecheckMs);
    expiry_.start(int(delayMs));
}

void RealtimeSession::closeExpiredChannels() {
    const qint64 at = now();
    std::vector<std::pair<std::string, qint64>> expired;
    // Collected first, since closeWithError erases from the map this loop walks. A token counts as
    // expired in the very second of expiresAt: at 1012, one that ended at 1000 is reported as 12
    // seconds ago.
    for (const auto& [topic, channel] : channels_)
        if (channel.identity.expiresAt <= at)
            expired.emplace_back(topic, channel.identity.expiresAt);
    for (const auto& [topic, expiresAt] : expired)
        closeWithError(topic,
                       "Token has expired " + std::to_string(at - expiresAt) + " seconds ago");
    // Needed even when nothing had expired, because the timer also fires early at its five-minute
    // limit and runs only once per start.
    scheduleExpiry();
}

void RealtimeSession::subscribed(const std::string& topic, quint64 serial,
                                 std::vector<ActiveBinding> bindings) {
    Channel* channel = find(topic, serial);
    if (!channel)
        return;
    // The bindings are set before the client hears of success, and the host adds the channel to
    // its index after this returns.
    channel->bindings = std::move(bindings);
    push(*channel, "system",
         {{"extension", "postgres_changes"},
          {"status", "ok"},
          {"message", "Subscribed to PostgreSQL"},
          {"channel", channel->name}});
}

// The channel stays open without new bindings, and the client learns the reason; this refusal is
// not tried again.
void RealtimeSession::subscriptionFailed(const std::string& topic, quint64 serial,
                                         const std::string& message) {
    Channel* channel = find(topic, serial);
    if (!channel)
        return;
    push(*channel, "system",
         {{"extension", "postgres_changes"},
          {"status", "error"},
          {"message", message},
          {"channel", channel->name}});
}

void RealtimeSession::resubscribe(const std::string& topic, quint64 serial) {
    if (Channel* channel = find(topic, serial))
        host_.requestSubscription(id_, topic, serial, channel->requests);
}

void RealtimeSession::deliver(const std::string& topic, quint64 serial,
                              const std::string& principal, const std::vector<int>& ids,
                              const std::string& data) {
    const Channel* channel = find(topic, serial);
    // The right to see the row was checked for the principal of that time. A refreshed token of
    // the same user still matches; if role or user changed meanwhile, the change is dropped.
    if (!channel || channel->identity.principal() != principal)
        return;
    std::string payload = R"({"ids":)" + dumpJson(Json(ids)) + R"(,"data":)";
    // The data is JSON text already and is inserted as it is, which gives an object such as
    // {"ids":[7,9],"data":{…}}.
    payload += data;
    payload += '}';
    send(encodePhoenixMessage(version_, nullptr, nullptr, topic, "postgres_changes", payload));
}

void RealtimeSession::ended() {
    // Both the socket's signal and the queued call from the constructor lead here, and the host
    // must be told once.
    if (ended_)
        return;
    ended_ = true;
    // Nothing is delivered to a dropped client from here on.
    channels_.clear();
    idle_.stop();
    expiry_.stop();
    // Comes last because the host gives up the session here and schedules its deletion.
    host_.sessionEnded(id_);
}

// Returns the message's own refs, by which the client matches the answer to its request.
void RealtimeSession::reply(const PhoenixMessage& to, const char* status, const Json& response) {
    const Json payload{{"status", status}, {"response", response}};
    send(encodePhoenixMessage(version_, to.joinRef, to.ref, to.topic, "phx_reply",
                              dumpJson(payload)));
}

// The ref is null because a push answers no request; the join_ref says which join it belongs to.
void RealtimeSession::push(const Channel& channel, const char* event, const Json& payload) {
    send(encodePhoenixMessage(version_, channel.joinRef, nullptr, channel.topic, event,
                              dumpJson(payload)));
}

void RealtimeSession::send(const std::string& frame) {
    if (!ended_)
        socket_->sendTextMessage(QString::fromStdString(frame));
}

// Null when the topic is gone or has been joined again since the serial was handed out.
Channel* RealtimeSession::find(const std::string& topic, quint64 serial) {
    const auto channel = channels_.find(topic);
    if (channel == channels_.end() || channel->second.serial != serial)
        return nullptr;
    return &channel->second;
}

} // namespace zestrel::backend
