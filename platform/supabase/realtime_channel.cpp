/*
 * Runs one topic of the realtime socket, from the join request to the delivery of row changes to
 * handlers. join() sends the bindings, joinReplied() pairs the server's answer with them by
 * position and stores the ids, and deliverChange() later uses those ids to pick handlers. wanted_
 * holds what the caller asked for, state_ how far the current join has come; the two differ while
 * a retry is pending. Failed joins and closes by the server end in failed(), which arms the rejoin
 * timer or gives up, whereas a lost socket waits for socketOpened().
 */
#include "realtime_channel.h"

#include "realtime_client.h"
#include "wire_helpers.h"

#include <QLoggingCategory>
#include <stdexcept>

namespace zestrel::supabase {
namespace {

using Json = nlohmann::ordered_json;

Q_LOGGING_CATEGORY(realtimeLog, "zestrel.realtime")

const QString mismatchMessage =
    QStringLiteral("mismatch between server and client bindings for postgres changes");

// A missing key, a value that is no string and a non-object all give an empty string. So a server
// entry without "table" equals a binding whose table is empty, with no extra check by the caller.
QString textOf(const Json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// Refs are compared as JSON strings: "7" matches "7", while the number 7 or null never does.
bool sameRef(const Json& ref, const std::string& expected) {
    return ref.is_string() && ref.get<std::string>() == expected;
}

// A handler that throws loses its event; the others still get theirs, and the event loop,
// which cannot carry exceptions, never sees it.
template <typename Handler, typename... Args> void invoke(const Handler& handler, Args&&... args) {
    if (!handler)
        return;
    try {
        handler(std::forward<Args>(args)...);
    } catch (const std::exception& error) {
        qCWarning(realtimeLog, "realtime handler failed: %s", error.what());
    } catch (...) {
        qCWarning(realtimeLog, "realtime handler failed");
    }
}

} // namespace

RealtimeChannel::RealtimeChannel(Key, RealtimeClient& client, QString name)
    : client_(&client)
    , name_(std::move(name)) {
    joinTimeout_.setSingleShot(true);
    rejoinTimer_.setSingleShot(true);
    // The leave goes out first, while joinRef_ still names the join that timed out, so a late
    // success does not leave the server with a channel nobody here follows.
    QObject::connect(&joinTimeout_, &QTimer::timeout, &joinTimeout_, [this] {
        sendLeave();
        failed(ChannelStatus::TimedOut, QStringLiteral("join timed out"), true);
    });
    // With the socket down the timer does nothing; socketOpened() joins once there is a connection
    // again.
    QObject::connect(&rejoinTimer_, &QTimer::timeout, &rejoinTimer_, [this] {
        if (wanted_ && client_ && client_->isConnected())
            join();
    });
}

RealtimeChannel::~RealtimeChannel() = default;

QString RealtimeChannel::topic() const {
    return QStringLiteral("realtime:") + name_;
}

// On a live channel the new binding costs a full join: state_ returns to Joining and changes are
// dropped until the reply arrives. In Errored nothing is sent here, since the next join carries
// the binding anyway.
RealtimeChannel& RealtimeChannel::onPostgresChanges(QString event, QString schema, QString table,
                                                    QString filter, ChangeHandler handler) {
    bindings_.push_back(Binding{std::move(event), std::move(schema), std::move(table),
                                std::move(filter), std::move(handler), std::nullopt});
    // The server knows a channel's bindings from its join only.
    if (wanted_ && client_ && client_->isConnected() &&
        (state_ == ChannelState::Joining || state_ == ChannelState::Joined))
        join();
    return *this;
}

RealtimeChannel& RealtimeChannel::onSystem(SystemHandler handler) {
    systemHandlers_.push_back(std::move(handler));
    return *this;
}

// Calling this while already subscribed swaps the callback, if one is given, and sends nothing.
// After detach() client_ is null, so the call throws.
void RealtimeChannel::subscribe(StatusCallback onStatus) {
    if (!client_)
        throw std::logic_error("RealtimeChannel::subscribe: the channel was removed");
    if (onStatus)
        onStatus_ = std::move(onStatus);
    if (wanted_)
        return;
    // Must be set before ensureOpen(), because the client opens no socket unless some channel is
    // wanted.
    wanted_ = true;
    rejoinAttempts_ = 0;
    state_ = ChannelState::Joining;
    if (client_->isConnected())
        join();
    else
        client_->ensureOpen(); // joins when the socket is open
}

// The report comes last, after wanted_ is false and the timers are stopped, so a callback that
// subscribes again starts afresh and nothing here undoes it.
void RealtimeChannel::unsubscribe() {
    if (!wanted_)
        return;
    if (state_ == ChannelState::Joining || state_ == ChannelState::Joined)
        sendLeave();
    wanted_ = false;
    state_ = ChannelState::Closed;
    joinTimeout_.stop();
    rejoinTimer_.stop();
    report(ChannelStatus::Closed, {});
}

// Order matters: the callback is dropped first so that unsubscribe() reports to nobody, and
// client_ is cleared last because the leave still has to go through it.
void RealtimeChannel::detach() {
    onStatus_ = {};
    unsubscribe();
    bindings_.clear();
    systemHandlers_.clear();
    client_ = nullptr;
}

void RealtimeChannel::socketOpened() {
    if (wanted_)
        join();
}

// No rejoin is scheduled here, as it could not be sent; the client reconnects and then calls
// socketOpened().
void RealtimeChannel::socketClosed() {
    joinTimeout_.stop();
    rejoinTimer_.stop();
    if (!wanted_)
        return;
    state_ = ChannelState::Errored;
    report(ChannelStatus::ChannelError, QStringLiteral("socket closed"));
}

void RealtimeChannel::join() {
    if (!client_)
        return;
    rejoinTimer_.stop();
    // One fresh ref serves as join ref and message ref. If it is "7", the reply must carry ref
    // "7", and frames stamped with an earlier join ref are discarded by received().
    joinRef_ = client_->makeRef();
    sentToken_ = client_->currentToken();
    state_ = ChannelState::Joining;
    // Ids belong to a single join; stale ones could route changes to the wrong binding.
    for (Binding& binding : bindings_)
        binding.serverId.reset();
    client_->send(
        PhoenixFrame{joinRef_, joinRef_, topic(), QStringLiteral("phx_join"), joinPayload()});
    joinTimeout_.start(client_->options().timeout);
}

// Entries keep the order of bindings_, which joinReplied() depends on when it compares by index.
// An empty table or filter is left out instead of being sent as "". sentToken_ has to be current
// before this runs.
Json RealtimeChannel::joinPayload() const {
    Json changes = Json::array();
    for (const Binding& binding : bindings_) {
        Json entry{{"event", binding.event.toStdString()},
                   {"schema", binding.schema.toStdString()}};
        if (!binding.table.isEmpty())
            entry["table"] = binding.table.toStdString();
        if (!binding.filter.isEmpty())
            entry["filter"] = binding.filter.toStdString();
        changes.push_back(std::move(entry));
    }
    return Json{{"config",
                 {{"broadcast", {{"ack", false}, {"self", false}}},
                  {"presence", {{"key", ""}, {"enabled", false}}},
                  {"postgres_changes", std::move(changes)},
                  {"private", false}}},
                {"access_token", sentToken_.toStdString()}};
}

void RealtimeChannel::received(const PhoenixFrame& frame) {
    if (!client_)
        return;
    // Frames of an earlier join of this topic (its leave, its close) are not ours any more.
    if (!frame.joinRef.is_null() && !sameRef(frame.joinRef, joinRef_))
        return;
    if (frame.event == QLatin1String("phx_reply")) {
        // Replies to a leave or a token update carry refs of their own, so they fail this test and
        // are ignored.
        if (state_ == ChannelState::Joining && sameRef(frame.ref, joinRef_))
            joinReplied(frame.payload);
        return;
    }
    // Once unsubscribed, or while a rejoin is already pending, a close or error must not count as
    // another failure.
    const bool active =
        wanted_ && (state_ == ChannelState::Joining || state_ == ChannelState::Joined);
    if (frame.event == QLatin1String("phx_close")) {
        // The server ended the channel (an expired token, a shutdown): it is joined again,
        // with the then current token, as after any other failure.
        if (active)
            failed(ChannelStatus::Closed, QStringLiteral("closed by the server"), true);
        return;
    }
    if (frame.event == QLatin1String("phx_error")) {
        if (active)
            failed(ChannelStatus::ChannelError, QStringLiteral("channel error"), true);
        return;
    }
    // Until the join is confirmed the bindings have no server ids, so changes could not be
    // assigned.
    if (state_ != ChannelState::Joined)
        return;
    if (frame.event == QLatin1String("postgres_changes"))
        deliverChange(frame.payload);
    else if (frame.event == QLatin1String("system"))
        deliverSystem(frame.payload);
}

void RealtimeChannel::joinReplied(const Json& payload) {
    joinTimeout_.stop();
    const Json response =
        payload.is_object() ? payload.value("response", Json::object()) : Json::object();
    if (textOf(payload, "status") != QLatin1String("ok")) {
        failed(ChannelStatus::ChannelError, textOf(response, "reason"), true);
        return;
    }
    const Json server =
        response.is_object() ? response.value("postgres_changes", Json::array()) : Json::array();
    // Entry i has to echo binding i in all four fields and bring a numeric id. With two bindings
    // and one entry returned, i = 1 is past the end and counts as a mismatch.
    const auto matches = [&](std::size_t i) {
        if (!server.is_array() || i >= server.size() || !server[i].is_object())
            return false;
        const Json& entry = server[i];
        const Binding& binding = bindings_[i];
        return textOf(entry, "event") == binding.event &&
               textOf(entry, "schema") == binding.schema &&
               textOf(entry, "table") == binding.table &&
               textOf(entry, "filter") == binding.filter && entry.value("id", Json()).is_number();
    };
    for (std::size_t i = 0; i < bindings_.size(); ++i) {
        if (!matches(i)) {
            sendLeave();
            // Not retried, because a new join would send the same bindings; the channel closes and
            // needs another subscribe().
            failed(ChannelStatus::ChannelError, mismatchMessage, false);
            return;
        }
        bindings_[i].serverId = server[i].at("id").get<qint64>();
    }
    // Set before the report, so that a callback adding a binding finds the channel joined and
    // triggers the join it needs.
    state_ = ChannelState::Joined;
    rejoinAttempts_ = 0;
    report(ChannelStatus::Subscribed, {});
}

// With retry the channel stays wanted and becomes Errored; otherwise it closes for good until
// subscribe(). The counter is passed before it is raised: the first failure asks backOff for step
// 0, the next for step 1, and a successful join returns it to 0.
void RealtimeChannel::failed(ChannelStatus status, const QString& message, bool retry) {
    joinTimeout_.stop();
    if (retry && wanted_) {
        state_ = ChannelState::Errored;
        rejoinTimer_.start(
            backOff(client_ ? client_->options().rejoinDelays : QList<std::chrono::milliseconds>{},
                    rejoinAttempts_++));
    } else {
        wanted_ = false;
        state_ = ChannelState::Closed;
        rejoinTimer_.stop();
    }
    report(status, message);
}

void RealtimeChannel::deliverChange(const Json& payload) {
    const Json data = payload.is_object() ? payload.value("data", Json()) : Json();
    if (!data.is_object())
        return;
    PostgresChange change;
    change.eventType = textOf(data, "type");
    change.schema = textOf(data, "schema");
    change.table = textOf(data, "table");
    change.commitTimestamp = textOf(data, "commit_timestamp");
    // A record that is absent or null leaves the empty object the struct starts with.
    if (const auto record = data.find("record"); record != data.end() && record->is_object())
        change.newRecord = *record;
    if (const auto old = data.find("old_record"); old != data.end() && old->is_object())
        change.oldRecord = *old;

    const auto ids = payload.find("ids");
    const bool haveIds = ids != payload.end() && ids->is_array();
    // Walks by index because a handler may add bindings and so reallocate the vector.
    for (std::size_t i = 0; i < bindings_.size(); ++i) {
        const Binding& binding = bindings_[i];
        bool addressed = false;
        // When the server names ids, they decide: with ids [12] and bindings holding 11 and 12,
        // just the second is called. Without an id list, schema and table are compared, an empty
        // table matching every table.
        if (haveIds) {
            for (const Json& id : *ids)
                addressed = addressed || (id.is_number() && binding.serverId &&
                                          id.get<qint64>() == *binding.serverId);
        } else {
            addressed = binding.schema == change.schema &&
                        (binding.table.isEmpty() || binding.table == change.table);
        }
        if (!addressed)
            continue;
        // The event is checked even for addressed bindings; "insert" and "INSERT" are equal and
        // "*" takes everything.
        if (binding.event != QLatin1String("*") &&
            binding.event.compare(change.eventType, Qt::CaseInsensitive) != 0)
            continue;
        const ChangeHandler handler = binding.handler; // the handler may remove this channel
        invoke(handler, change);
        // The handler may have unsubscribed, removed the channel or caused a new join. The
        // remaining bindings must then not be called, and `binding` may no longer refer to
        // anything.
        if (state_ != ChannelState::Joined)
            return;
    }
}

// Same precautions as in deliverChange(): index, copied handler, and a stop as soon as the channel
// is no longer joined.
void RealtimeChannel::deliverSystem(const Json& payload) {
    for (std::size_t i = 0; i < systemHandlers_.size(); ++i) {
        const SystemHandler handler = systemHandlers_[i];
        invoke(handler, payload);
        if (state_ != ChannelState::Joined)
            return;
    }
}

// Cheap to call often, since an unchanged token sends nothing. Channels that are not joined are
// skipped; their next join takes the current token itself.
void RealtimeChannel::updateToken(const QByteArray& token) {
    if (state_ != ChannelState::Joined || token == sentToken_ || !client_)
        return;
    sentToken_ = token;
    client_->send(PhoenixFrame{joinRef_, client_->makeRef(), topic(),
                               QStringLiteral("access_token"),
                               Json{{"access_token", token.toStdString()}}});
}

// An empty joinRef_ means that no join was ever sent, so there is nothing to leave.
void RealtimeChannel::sendLeave() {
    if (!client_ || !client_->isConnected() || joinRef_.empty())
        return;
    client_->send(PhoenixFrame{joinRef_, client_->makeRef(), topic(), QStringLiteral("phx_leave"),
                               Json::object()});
}

void RealtimeChannel::report(ChannelStatus status, const QString& message) {
    // Copied because the callback may replace or clear onStatus_ while it runs, by subscribing
    // anew or removing the channel.
    const StatusCallback callback = onStatus_;
    invoke(callback, status, message);
}

} // namespace zestrel::supabase
