#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <QList>
#include <QString>
#include <utility>
#include <vector>

namespace zestrel {

// One pushed change of a family list, already read into a record.
template <typename Record> struct ListChange {
    enum class Kind { Insert, Update, Delete, Other };
    Kind kind = Kind::Other;
    // The row after the change (insert, update).
    std::optional<Record> record;
    // The changed row's id (for a delete the only thing known).
    QString id;
};

// The current list of one live family list: the last full fetch with the pushed changes on top.
//
// Changes that arrive while a fetch is under way are kept and laid over its result once it lands,
// matched by id: the fetch may have been read before or after any of them, and replaying them in
// their order ends in the same list either way. Without this a change made by another member
// while the list loads would be overwritten by the older fetch result.
//
// With an order, the list is kept sorted in every path (fetch, replay, single change), so a
// change lands where a later fetch would put it.
template <typename Record> class LiveList {
public:
    // Strict weak order: true when a comes before b. Empty: fetch order, new rows at the end.
    using Order = std::function<bool(const Record&, const Record&)>;

    explicit LiveList(Order order = {})
        : order_(std::move(order)) {}

    // From now on changes are kept until fetched() lays them over the fetch result.
    void beginFetch() { synced_ = false; }

    // False while a fetch is awaited (the change is kept); true when the list took it.
    bool receive(ListChange<Record> change) {
        if (!synced_) {
            pending_.push_back(std::move(change));
            return false;
        }
        apply(change);
        return true;
    }

    void fetched(QList<Record> records) {
        list_ = std::move(records);
        for (const ListChange<Record>& change : pending_)
            apply(change, false);
        pending_.clear();
        if (order_)
            std::stable_sort(list_.begin(), list_.end(), order_);
        synced_ = true;
    }

    const QList<Record>& list() const { return list_; }
    // A fetch result has landed and no newer fetch is awaited.
    bool isSynced() const { return synced_; }
    qsizetype pendingCount() const { return qsizetype(pending_.size()); }

private:
    void apply(const ListChange<Record>& change, bool keepOrder = true) {
        using Kind = typename ListChange<Record>::Kind;
        switch (change.kind) {
        case Kind::Insert: {
            // A row the list already holds (fetched after its insert) is replaced, not doubled.
            if (!replace(*change.record, keepOrder))
                place(*change.record, keepOrder);
            break;
        }
        case Kind::Update:
            replace(*change.record, keepOrder);
            break;
        case Kind::Delete:
            list_.removeIf([&](const Record& r) { return r.id() == change.id; });
            break;
        case Kind::Other:
            break;
        }
    }

    // Ids are unique in the list: inserts replace, so no row is ever held twice.
    bool replace(const Record& record, bool keepOrder) {
        const auto it = std::find_if(list_.cbegin(), list_.cend(),
                                     [&](const Record& r) { return r.id() == record.id(); });
        if (it == list_.cend())
            return false;
        const qsizetype i = it - list_.cbegin();
        if (keepOrder && order_ && outOfPlace(i, record)) {
            list_.remove(i);
            place(record, true);
        } else {
            list_[i] = record;
        }
        return true;
    }

    bool outOfPlace(qsizetype i, const Record& record) const {
        return (i > 0 && order_(record, list_[i - 1])) ||
               (i + 1 < list_.size() && order_(list_[i + 1], record));
    }

    void place(const Record& record, bool keepOrder) {
        if (!keepOrder || !order_) {
            list_.append(record);
            return;
        }
        const auto at = std::upper_bound(list_.begin(), list_.end(), record, order_);
        list_.insert(at - list_.begin(), record);
    }

    Order order_;
    QList<Record> list_;
    std::vector<ListChange<Record>> pending_;
    bool synced_ = false;
};

} // namespace zestrel
