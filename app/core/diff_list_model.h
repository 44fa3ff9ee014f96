#pragma once

#include "state/async_value.h"

#include <algorithm>
#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

namespace zestrel {

// What every live list model shows besides its rows: whether the first list is still awaited and
// the text of a failed load.
class DiffListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY statusChanged)
    // "Fehler beim Laden: …", empty when the list loaded.
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)

public:
    explicit DiffListModelBase(QObject* parent = nullptr);

    int count() const { return rowCount(); }
    bool loading() const { return loading_; }
    const QString& errorText() const { return errorText_; }

signals:
    void countChanged();
    void statusChanged();

protected:
    void setStatus(bool loading, std::exception_ptr error);

private:
    bool loading_ = true;
    QString errorText_;
};

// A list model whose rows follow whole lists handed to it: each new list is compared with the
// rows by id and turned into removals, moves, insertions and changes of single rows, never a
// reset, so a view keeps its delegates, focus and scroll position when one row changes.
//
// Row needs id() and a subclass says when two rows with the same id show the same.
template <typename Row> class DiffListModel : public DiffListModelBase {
public:
    using DiffListModelBase::DiffListModelBase;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    const QList<Row>& rows() const { return rows_; }
    const Row& rowAt(int row) const { return rows_.at(row); }

    void setRows(const QList<Row>& next) {
        if (sameIds(next)) {
            updateInPlace(next);
            return;
        }
        QSet<QString> nextIds;
        nextIds.reserve(next.size());
        for (const Row& row : next)
            nextIds.insert(row.id());
        if (nextIds.size() != next.size()) { // an id twice: no row-by-row answer
            beginResetModel();
            rows_ = next;
            endResetModel();
            return;
        }
        const int before = int(rows_.size());
        removeMissing(nextIds);
        arrange(next);
        if (int(rows_.size()) != before)
            emit countChanged();
    }

    // The list of an asynchronous value: its rows once it has any (kept while it reloads and
    // after a failed reload), loading while no list has come yet, and the text of a failure
    // until the next attempt.
    void setState(const state::AsyncValue<QList<Row>>& value) {
        if (const QList<Row>* list = value.valueOrNull())
            setRows(*list);
        setStatus(value.isLoading() && !value.hasValue(),
                  value.isSettled() ? value.error() : nullptr);
    }

protected:
    // True when the two versions of a row (same id) look the same in every role.
    virtual bool sameContent(const Row& a, const Row& b) const = 0;

private:
    bool sameIds(const QList<Row>& next) const {
        if (next.size() != rows_.size())
            return false;
        for (qsizetype i = 0; i < next.size(); ++i)
            if (rows_[i].id() != next[i].id())
                return false;
        return true;
    }

    void updateInPlace(const QList<Row>& next) {
        for (qsizetype i = 0; i < next.size(); ++i)
            take(i, next[i]);
    }

    // Keeps the newer version of a row and says so when it shows differently.
    void take(qsizetype i, const Row& row) {
        const bool changed = !sameContent(rows_[i], row);
        rows_[i] = row;
        if (changed)
            emit dataChanged(index(int(i)), index(int(i)));
    }

    void removeMissing(const QSet<QString>& nextIds) {
        for (qsizetype last = rows_.size() - 1; last >= 0; --last) {
            if (nextIds.contains(rows_[last].id()))
                continue;
            qsizetype first = last;
            while (first > 0 && !nextIds.contains(rows_[first - 1].id()))
                --first;
            beginRemoveRows({}, int(first), int(last));
            rows_.remove(first, last - first + 1);
            endRemoveRows();
            last = first;
        }
    }

    // The rows are now a subset of `next`: bring them into its order and add the new ones.
    void arrange(const QList<Row>& next) {
        QSet<QString> held;
        held.reserve(rows_.size());
        for (const Row& row : rows_)
            held.insert(row.id());
        for (qsizetype i = 0; i < next.size(); ++i) {
            const QString& id = next[i].id();
            if (i < rows_.size() && rows_[i].id() == id) {
                take(i, next[i]);
            } else if (held.contains(id)) {
                const auto from = std::find_if(rows_.cbegin() + i + 1, rows_.cend(),
                                               [&](const Row& r) { return r.id() == id; }) -
                                  rows_.cbegin();
                beginMoveRows({}, int(from), int(from), {}, int(i));
                rows_.move(from, i);
                endMoveRows();
                take(i, next[i]);
            } else {
                qsizetype last = i;
                while (last + 1 < next.size() && !held.contains(next[last + 1].id()))
                    ++last;
                beginInsertRows({}, int(i), int(last));
                rows_.insert(i, last - i + 1, next[i]);
                std::copy(next.cbegin() + i + 1, next.cbegin() + last + 1, rows_.begin() + i + 1);
                endInsertRows();
                i = last;
            }
        }
    }

    QList<Row> rows_;
};

} // namespace zestrel
