#pragma once

#include "data/live/live_list.h"
#include "data/models/format_error.h"
#include "data/models/row_list.h"
#include "supabase/supabase_client.h"

#include <exception>
#include <functional>
#include <memory>
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <stdexcept>

namespace zestrel {

// Follows a family's rows of one table: joins a realtime channel on them, fetches the whole list
// once the channel has joined, and then keeps the list current from the pushed changes.
//
// Fetching only after the join means every change after the fetch's snapshot is pushed; changes
// that arrive while the fetch runs are laid over its result (LiveList). Each later join (after a
// lost socket, say) fetches again, since changes in between were not pushed. A failed fetch is
// reported, and fetched again on retry() or on the next join. When the channel cannot join at
// all, the list is fetched anyway, so it shows without live changes until the channel joins.
//
// Owned through a shared pointer; the backend client must outlive it. One watch per list and
// family on a client: the channel is the client's channel of that name.
class ListWatchBase : public std::enable_shared_from_this<ListWatchBase> {
public:
    virtual ~ListWatchBase();
    ListWatchBase(const ListWatchBase&) = delete;
    ListWatchBase& operator=(const ListWatchBase&) = delete;

    // Fetches the whole list again; changes that arrive meanwhile are kept for its result.
    void retry();
    // Leaves and removes the channel; nothing is delivered after this.
    void cancel();
    bool isCancelled() const { return cancelled_; }

    const QString& familyId() const { return familyId_; }
    // "public:<table>:family_id=eq.<family id>"
    QString channelName() const;

protected:
    ListWatchBase(supabase::SupabaseClient& client, QString table, QString familyId,
                  supabase::PostgrestQuery fullFetch);

    // Subscribes; the fetch follows the join.
    void start();

    virtual void fetchStarted() = 0;
    virtual void fetchSucceeded(const QByteArray& rows) = 0;
    virtual void fetchFailed(std::exception_ptr error) = 0;
    virtual void changeArrived(const supabase::PostgresChange& change) = 0;

private:
    void channelStatus(supabase::ChannelStatus status);
    void startFetch();
    static QCoro::Task<void> runFetch(std::weak_ptr<ListWatchBase> watch,
                                      supabase::PostgrestQuery query, quint64 generation);

    supabase::SupabaseClient& client_;
    QString table_;
    QString familyId_;
    supabase::PostgrestQuery fullFetch_;
    std::shared_ptr<supabase::RealtimeChannel> channel_;
    // Only the latest fetch counts; an older one that lands later is dropped.
    quint64 generation_ = 0;
    bool started_ = false;
    bool fetchAttempted_ = false;
    bool cancelled_ = false;
};

// A watch that delivers the whole current list of records after every change.
template <typename Record> class ListWatch final : public ListWatchBase {
    struct Key {
        explicit Key() = default;
    };

public:
    using ListHandler = std::function<void(const QList<Record>&)>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;
    using Order = typename LiveList<Record>::Order;

    ListWatch(Key, supabase::SupabaseClient& client, QString table, QString familyId,
              supabase::PostgrestQuery fullFetch, Order order)
        : ListWatchBase(client, std::move(table), std::move(familyId), std::move(fullFetch))
        , list_(std::move(order)) {}

    static std::shared_ptr<ListWatch> create(supabase::SupabaseClient& client, QString table,
                                             QString familyId, supabase::PostgrestQuery fullFetch,
                                             Order order = {}) {
        return std::make_shared<ListWatch>(Key{}, client, std::move(table), std::move(familyId),
                                           std::move(fullFetch), std::move(order));
    }

    // Starts following. Every list handed to `onList` is a list of its own that later changes
    // leave alone; `onError` gets each failed fetch. Once per watch.
    void listen(ListHandler onList, ErrorHandler onError) {
        if (onList_)
            throw std::logic_error("ListWatch::listen: the watch is listened to already");
        onList_ = std::move(onList);
        onError_ = std::move(onError);
        start();
    }

    const QList<Record>& current() const { return list_.list(); }

private:
    void fetchStarted() override { list_.beginFetch(); }

    void fetchSucceeded(const QByteArray& rows) override {
        QList<Record> records;
        try {
            records = fromJsonText<Record>(rows);
        } catch (...) {
            fetchFailed(std::current_exception());
            return;
        }
        list_.fetched(std::move(records));
        deliver();
    }

    void fetchFailed(std::exception_ptr error) override {
        if (onError_ && !isCancelled())
            onError_(std::move(error));
    }

    void changeArrived(const supabase::PostgresChange& change) override {
        using Kind = typename ListChange<Record>::Kind;
        ListChange<Record> next;
        try {
            if (change.eventType == QLatin1String("INSERT") ||
                change.eventType == QLatin1String("UPDATE")) {
                next.kind =
                    change.eventType == QLatin1String("INSERT") ? Kind::Insert : Kind::Update;
                next.record = Record::fromJson(change.newRecord);
                next.id = next.record->id();
            } else if (change.eventType == QLatin1String("DELETE")) {
                const auto id = change.oldRecord.find("id");
                if (id == change.oldRecord.end() || !id->is_string())
                    return;
                next.kind = Kind::Delete;
                next.id = QString::fromStdString(id->template get<std::string>());
            }
        } catch (const FormatError&) {
            return; // a row the record cannot be read from: that change is lost
        }
        if (list_.receive(std::move(next)))
            deliver();
    }

    void deliver() {
        if (onList_ && !isCancelled())
            onList_(list_.list());
    }

    LiveList<Record> list_;
    ListHandler onList_;
    ErrorHandler onError_;
};

} // namespace zestrel
