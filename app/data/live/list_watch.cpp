/*
 * Runs the part of a list watch that does not depend on the record type: the realtime channel, the
 * fetches and their cancellation. start() subscribes, channelStatus() decides when to fetch, and
 * runFetch() hands the outcome to the virtual handlers.
 */
#include "data/live/list_watch.h"

namespace zestrel {

ListWatchBase::ListWatchBase(supabase::SupabaseClient& client, QString table, QString familyId,
                             supabase::PostgrestQuery fullFetch)
    : client_(client)
    , table_(std::move(table))
    , familyId_(std::move(familyId))
    , fullFetch_(std::move(fullFetch)) {}

ListWatchBase::~ListWatchBase() {
    cancel();
}

QString ListWatchBase::channelName() const {
    return QStringLiteral("public:%1:family_id=eq.%2").arg(table_, familyId_);
}

void ListWatchBase::start() {
    if (started_ || cancelled_)
        return;
    started_ = true;
    // The watch owns the channel, so handlers holding a strong pointer back could keep both alive
    // for good.
    const std::weak_ptr<ListWatchBase> weak = weak_from_this();
    channel_ = client_.channel(channelName());
    // A second watch on the same channel would take over its status and remove it on cancel.
    if (channel_->state() != supabase::ChannelState::Closed) {
        // The channel belongs to the other watch. Dropping it before the throw keeps this watch's
        // cancel() from removing it.
        channel_.reset();
        throw std::logic_error("ListWatch: another watch follows " + channelName().toStdString());
    }
    channel_
        ->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), table_,
                            QStringLiteral("family_id=eq.") + familyId_,
                            [weak](const supabase::PostgresChange& change) {
                                if (const auto self = weak.lock(); self && !self->cancelled_)
                                    self->changeArrived(change);
                            })
        .subscribe([weak](supabase::ChannelStatus status, const QString&) {
            if (const auto self = weak.lock(); self && !self->cancelled_)
                self->channelStatus(status);
        });
}

// A status other than Subscribed fetches only if no fetch was attempted before: a first failed
// join fetches, a second one does not, and a later join fetches again.
void ListWatchBase::channelStatus(supabase::ChannelStatus status) {
    // Every join fetches: changes made while the channel was away were pushed to nobody.
    if (status == supabase::ChannelStatus::Subscribed || !fetchAttempted_)
        startFetch();
}

void ListWatchBase::retry() {
    if (started_ && !cancelled_)
        startFetch();
}

void ListWatchBase::cancel() {
    if (cancelled_)
        return;
    cancelled_ = true;
    ++generation_;
    if (channel_)
        client_.removeChannel(std::exchange(channel_, nullptr));
}

void ListWatchBase::startFetch() {
    fetchAttempted_ = true;
    // Must come before the query starts, so that changes arriving during the fetch are kept for
    // its result.
    fetchStarted();
    runFetch(weak_from_this(), fullFetch_, ++generation_);
}

// Static, with its arguments held by value, so a fetch can outlive the watch. If retry() raises
// the generation from 1 to 2 meanwhile, the result of fetch 1 is dropped, its error included.
QCoro::Task<void> ListWatchBase::runFetch(std::weak_ptr<ListWatchBase> watch,
                                          supabase::PostgrestQuery query, quint64 generation) {
    QByteArray rows;
    std::exception_ptr error;
    try {
        rows = co_await query.executeText();
    } catch (...) {
        error = std::current_exception();
    }
    const auto self = watch.lock();
    if (!self || self->cancelled_ || generation != self->generation_)
        co_return;
    if (error)
        self->fetchFailed(error);
    else
        self->fetchSucceeded(rows);
}

} // namespace zestrel
