/*
 * Connects websocket clients to the captured changes of database tables. An accepted socket
 * becomes a session; the subscriptions of its channels are resolved on a database lane and then
 * entered in an index from tables to channels. Each captured change is looked up there, checked on
 * a lane against its readers' rights and delivered to the channels that may see it. Lane jobs post
 * their results back to this object, where sessions and index are kept. A session or channel may
 * be gone by then, so results carry session id, topic and serial and are looked up anew.
 */
#include "realtime/realtime_service.h"

#include "core/thread_handover.h"
#include "realtime/change_authorizer.h"
#include "realtime/change_payload.h"

#include <algorithm>
#include <QDateTime>
#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>

namespace zestrel::backend {

namespace {

// A subscription that failed for a passing reason (the database away) is tried again.
constexpr int subscribeRetryMs = 5000;

// One channel a change may go to, copied in dispatch() so that the lane needs no access to
// sessions. reader is a position in the readers and verdicts of the same change.
struct Recipient {
    quint64 session = 0;
    std::string topic;
    quint64 serial = 0;
    std::string principal;
    std::vector<int> ids;
    size_t reader = 0;
};

// The text is shared: recipients with the same view of a change point to one string.
struct Delivery {
    Recipient recipient;
    std::shared_ptr<const std::string> data;
};

// Percent-encoding is fully decoded, so %2B in a value arrives as a plus sign.
QString queryValue(const QUrl& url, const QString& name) {
    return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

RealtimeService::RealtimeService(const Jwt& jwt, Settings settings, QObject* parent)
    : QObject(parent)
    , jwt_(jwt)
    , settings_(std::move(settings)) {
    // At least one lane is made even when the setting is 0 or negative, so taking a number modulo
    // lanes_.size() cannot divide by zero.
    for (int lane = 0; lane < std::max(1, settings_.lanes); ++lane)
        lanes_.push_back(std::make_unique<DatabaseLane>(
            settings_.readerConninfo, QStringLiteral("realtime-lane-%1").arg(lane)));
}

RealtimeService::~RealtimeService() {
    // Threads first: none of them may post to this object while it goes.
    listener_.reset();
    // Jobs that are still running read settings_ and post to this object, so both must exist until
    // the lanes have finished.
    lanes_.clear();
    sessions_.clear();
}

void RealtimeService::start() {
    // The callback runs on the listener's thread, while dispatch() reads the sessions and the
    // index, so the batch is handed to this object first. Going through it front to back keeps the
    // commit order.
    auto listener = std::make_unique<ChangeListener>(
        settings_.captureConninfo, [this](std::vector<CapturedChange> changes) {
            postTo(this, [this, changes = std::move(changes)] {
                for (const CapturedChange& change : changes)
                    dispatch(change);
            });
        });
    try {
        listener->start();
    } catch (const PgError& error) {
        throw std::runtime_error("realtime change capture cannot be installed: " +
                                 error.message().toStdString());
    }
    // Kept only once it has started; if start() throws, the local pointer destroys the listener.
    listener_ = std::move(listener);
}

// Returns the 400 answer for an unknown vsn, and nothing when the upgrade may go ahead. An empty
// vsn passes, since it means 1.0.0.
std::optional<ApiResponse> RealtimeService::refuseUpgrade(const ApiRequest& request) {
    const QString vsn = request.queryValue(QStringLiteral("vsn"));
    if (phoenixVersion(vsn))
        return std::nullopt;
    const QJsonObject body{
        {QStringLiteral("error"), QStringLiteral("Unsupported protocol version: %1").arg(vsn)}};
    return ApiResponse::json(400, body);
}

void RealtimeService::accept(std::unique_ptr<QWebSocket> socket) {
    const QUrl url = socket->requestUrl();
    const auto version = phoenixVersion(queryValue(url, QStringLiteral("vsn")));
    // The key in the URL wins; the header is read only when the query has none.
    QByteArray key = queryValue(url, QStringLiteral("apikey")).toUtf8();
    if (key.isEmpty())
        key = socket->request().rawHeader("apikey");
    ChannelIdentity identity;
    try {
        identity = verifyChannelToken(jwt_, key, QDateTime::currentSecsSinceEpoch());
    } catch (const TokenRejected& rejected) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QString::fromUtf8(rejected.what()));
        return;
    }
    if (!version) {
        socket->close(QWebSocketProtocol::CloseCodeProtocolError,
                      QStringLiteral("unsupported protocol version"));
        return;
    }
    // Both limits are set because one message can be split over several frames.
    socket->setMaxAllowedIncomingMessageSize(quint64(settings_.maxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(settings_.maxMessageBytes));
    // Ids count upwards, so an answer posted for an ended session finds nothing rather than a
    // newer session.
    const quint64 id = nextSession_++;
    ChannelHost& host = *this;
    sessions_[id] = std::make_unique<RealtimeSession>(
        id, std::move(socket), *version, std::move(identity), jwt_, host, settings_.idleTimeoutMs);
}

void RealtimeService::sessionEnded(quint64 id) {
    const auto found = sessions_.find(id);
    if (found == sessions_.end())
        return;
    // Its channels are already gone from the session; their entries go from the index.
    std::vector<std::string> topics;
    // Keys sort by session id and then topic, and the empty string sorts before other topics, so
    // the walk begins at this session's first entry. Topics are copied out because unindex()
    // erases from the map being walked.
    for (auto entry = subscribedTables_.lower_bound({id, std::string()});
         entry != subscribedTables_.end() && entry->first.first == id; ++entry)
        topics.push_back(entry->first.second);
    for (const std::string& topic : topics)
        unindex(id, topic);
    // We are inside the socket's own signal: the session goes once control is back in the
    // event loop, or with this service, whichever comes first.
    RealtimeSession* session = found->second.release();
    // release() left a null pointer in the map; the entry goes at once, so later lookups find no
    // session for this id.
    sessions_.erase(found);
    session->setParent(this);
    session->deleteLater();
}

// Null once the session has ended, which code posted back from a lane has to expect.
RealtimeSession* RealtimeService::session(quint64 id) const {
    const auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second.get();
}

void RealtimeService::requestSubscription(quint64 session, const std::string& topic, quint64 serial,
                                          const ChannelIdentity& identity,
                                          std::vector<BindingRequest> requests) {
    // Takes the lanes in turn: with 4 lanes, counts 4 and 5 give lanes 0 and 1.
    DatabaseLane& lane = *lanes_[nextLane_++ % lanes_.size()];
    lane.post(
        [this, session, topic, serial, sessionId = identity.sessionId, userId = identity.subject,
         requests = std::move(requests)](PgConnection& db) {
            std::vector<ActiveBinding> bindings;
            std::string error;
            bool ended = false;
            // API keys have no session id and skip this check. A database error here goes to the
            // failure callback below and is not taken for an ended session.
            if (settings_.sessions && !sessionId.empty())
                ended = !settings_.sessions->isLive(db, QString::fromStdString(sessionId),
                                                    QString::fromStdString(userId));
            try {
                // requests is read and not moved from, because the lane runs the job a second time
                // when its connection turns out broken.
                if (!ended)
                    bindings = resolveBindings(db, requests, loadPublishedTables(db));
            } catch (const SubscriptionError& refusal) {
                // This kind of error is reported to the channel as its answer. Other exceptions
                // leave the job, and the failure callback schedules another try.
                error = refusal.what();
            }
            postTo(this, [this, session, topic, serial, bindings = std::move(bindings), error,
                          ended]() mutable {
                RealtimeSession* target = this->session(session);
                if (!target)
                    return;
                if (ended) {
                    target->joinRefused(topic, serial,
                                        "InvalidJWTToken: Session from session_id claim in "
                                        "JWT does not exist");
                    return;
                }
                if (!error.empty()) {
                    target->subscriptionFailed(topic, serial, error);
                    return;
                }
                // Copied first, because the bindings are moved into subscribed() and index() needs
                // them afterwards.
                const std::vector<ActiveBinding> active = bindings;
                target->subscribed(topic, serial, std::move(bindings));
                // The topic may have been closed or joined anew while the lane was working.
                // Indexing an outdated serial would replace the entry of the channel that is there
                // now.
                const auto channel = target->channels().find(topic);
                if (channel != target->channels().end() && channel->second.serial == serial)
                    index(session, topic, serial, active);
            });
        },
        [this, session, topic, serial](const std::exception& failure) {
            qWarning("realtime: cannot subscribe yet: %s", failure.what());
            // The failure callback runs on the lane's thread; the timer is started from this
            // object's thread instead, where the session lookup belongs too.
            postTo(this, [this, session, topic, serial] {
                QTimer::singleShot(subscribeRetryMs, this, [this, session, topic, serial] {
                    if (RealtimeSession* target = this->session(session))
                        target->resubscribe(topic, serial);
                });
            });
        });
}

void RealtimeService::tokenChanged(quint64 session, const std::string& topic, quint64 serial,
                                   const ChannelIdentity& identity) {
    // A token without a session id, such as an API key, has no login that could have ended.
    if (settings_.sessions && !identity.sessionId.empty())
        closeEndedSessions({{session, topic, serial, identity.sessionId, identity.subject}});
}

void RealtimeService::sessionsEnded(const QString& userId) {
    const std::string user = userId.toStdString();
    std::vector<ChannelKey> affected;
    // Collects candidates only. Another login of the same user may still be live, so
    // closeEndedSessions() asks the database about each session id.
    for (const auto& [id, session] : sessions_)
        for (const auto& [topic, channel] : session->channels())
            if (channel.identity.subject == user && !channel.identity.sessionId.empty())
                affected.push_back({id, topic, channel.serial, channel.identity.sessionId, user});
    if (!affected.empty())
        closeEndedSessions(std::move(affected));
}

void RealtimeService::closeEndedSessions(std::vector<ChannelKey> channels) {
    if (!settings_.sessions)
        return;
    // The liveness check needs a database connection, so it runs on a lane with copies of the
    // channel keys, and the closing is posted back.
    lanes_[nextLane_++ % lanes_.size()]->post(
        [this, channels = std::move(channels)](PgConnection& db) {
            std::vector<ChannelKey> ended;
            for (const ChannelKey& channel : channels)
                if (!settings_.sessions->isLive(db, QString::fromStdString(channel.sessionId),
                                                QString::fromStdString(channel.userId)))
                    ended.push_back(channel);
            if (ended.empty())
                return;
            postTo(this, [this, ended = std::move(ended)] {
                // The serial is the one noted when the check was requested, which tells that
                // channel from a later one on the same topic.
                for (const ChannelKey& channel : ended)
                    if (RealtimeSession* target = session(channel.session))
                        target->closeChannel(channel.topic, channel.serial,
                                             "Session ended: signed out");
            });
        });
}

void RealtimeService::channelClosed(quint64 session, const std::string& topic, quint64) {
    unindex(session, topic);
}

// Fills two maps that must change together: subscribers_ leads from a table to its channels for
// dispatch(), and subscribedTables_ leads from a channel to its tables, so that unindex() need not
// search every table.
void RealtimeService::index(quint64 session, const std::string& topic, quint64 serial,
                            const std::vector<ActiveBinding>& bindings) {
    // A channel that subscribes again may have other tables than before, so its old entries go
    // first.
    unindex(session, topic);
    std::vector<std::string> tables;
    for (const ActiveBinding& binding : bindings)
        for (const BoundTable& bound : binding.tables) {
            const std::string key = bound.info->schema + '.' + bound.info->table;
            if (std::find(tables.begin(), tables.end(), key) == tables.end())
                tables.push_back(key);
        }
    for (const std::string& key : tables)
        subscribers_[key][{session, topic}] = serial;
    subscribedTables_[{session, topic}] = std::move(tables);
}

// Does nothing for a channel that is not indexed, so calling it twice is harmless.
void RealtimeService::unindex(quint64 session, const std::string& topic) {
    const auto found = subscribedTables_.find({session, topic});
    if (found == subscribedTables_.end())
        return;
    for (const std::string& key : found->second) {
        const auto table = subscribers_.find(key);
        if (table == subscribers_.end())
            continue;
        table->second.erase({session, topic});
        // A table without subscribers leaves the index, so dispatch() returns right after its
        // first lookup for such a table.
        if (table->second.empty())
            subscribers_.erase(table);
    }
    subscribedTables_.erase(found);
}

// Works in two halves. Here the recipients are picked from the index and the sessions; on the lane
// the database decides which readers may see the row, and the payloads are built.
void RealtimeService::dispatch(const CapturedChange& change) {
    std::shared_ptr<const TableInfo> table;
    std::vector<ChangeReader> readers;
    std::map<std::string, size_t> readerIndex;
    std::vector<Recipient> recipients;
    const auto subscribed = subscribers_.find(change.schema + '.' + change.table);
    if (subscribed == subscribers_.end())
        return;
    for (const auto& [key, serial] : subscribed->second) {
        const auto& [id, topic] = key;
        const RealtimeSession* session = this->session(id);
        if (!session)
            continue;
        const auto found = session->channels().find(topic);
        // The index can lag behind the session, so an entry counts only while the channel still
        // has the serial it was indexed with.
        if (found == session->channels().end() || found->second.serial != serial)
            continue;
        const Channel& channel = found->second;
        {
            std::vector<int> ids;
            for (const ActiveBinding& binding : channel.bindings) {
                const BoundTable* bound = binding.match(change);
                if (!bound)
                    continue;
                // The first matching binding supplies the table description for the whole change,
                // and the shared pointer keeps it alive until the lane is done.
                if (!table)
                    table = bound->info;
                // Identical entries share an id, which would otherwise be listed twice in one
                // push.
                if (std::find(ids.begin(), ids.end(), binding.id) == ids.end())
                    ids.push_back(binding.id);
            }
            if (ids.empty())
                continue;
            // Channels with the same claims are checked once.
            const auto [reader, added] = readerIndex.emplace(
                channel.identity.role + '\n' + channel.identity.claimsJson, readers.size());
            // For channels with claims A, B and A the readers become A and B, and the recipients
            // point to 0, 1 and 0.
            if (added)
                readers.push_back({channel.identity.role, channel.identity.claimsJson});
            // The channel's identity may change while the lane works, so the principal the verdict
            // is made for travels with the delivery.
            recipients.push_back({id, topic, channel.serial, channel.identity.principal(),
                                  std::move(ids), reader->second});
        }
    }
    if (recipients.empty())
        return;

    // The table's name picks the lane, so changes of one table queue behind each other and keep
    // their commit order, while other tables may proceed in parallel.
    const size_t lane =
        std::hash<std::string>()(change.schema + '.' + change.table) % lanes_.size();
    lanes_[lane]->post([this, change, table, readers = std::move(readers),
                        recipients = std::move(recipients)](PgConnection& db) {
        const std::vector<ReaderVerdict> verdicts = readersWhoMaySee(db, change, *table, readers);
        // The payload depends on the columns the role may read and on whether the old row may be
        // shown, so one string is built for each such pair. A hundred recipients of one role need
        // at most two.
        std::map<std::pair<std::string, bool>, std::shared_ptr<const std::string>> dataByView;
        std::vector<Delivery> deliveries;
        for (const Recipient& recipient : recipients) {
            const ReaderVerdict& verdict = verdicts[recipient.reader];
            if (!verdict.seesChange)
                continue;
            const std::string& role = readers[recipient.reader].role;
            auto& data = dataByView[{role, verdict.seesOldRow}];
            if (!data)
                data = std::make_shared<const std::string>(
                    dumpJson(changeData(change, *table, *table->access(role), verdict.seesOldRow)));
            deliveries.push_back({recipient, data});
        }
        if (deliveries.empty())
            return;
        // Each session is looked up again, as it may have ended while the lane was working.
        postTo(this, [this, deliveries = std::move(deliveries)] {
            for (const Delivery& delivery : deliveries) {
                const Recipient& to = delivery.recipient;
                if (RealtimeSession* target = session(to.session))
                    target->deliver(to.topic, to.serial, to.principal, to.ids, *delivery.data);
            }
        });
    });
}

} // namespace zestrel::backend
