#pragma once

#include "core/family_list_follower.h"
#include "core/screen.h"
#include "data/models/shopping_list_item.h"
#include "features/shopping_list/shopping_list_model.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// The family's shared shopping list, live: add items, tick them off, delete single ones, remove
// all ticked ones. Every change invalidates the list after it succeeded; a failure is a notice.
class ShoppingListScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(ShoppingListModel* items READ items CONSTANT)
    // The add field's text; it stays after a failed add.
    Q_PROPERTY(QString newItemText READ newItemText WRITE setNewItemText NOTIFY newItemTextChanged)

public:
    static constexpr auto view = "features/shopping_list/ShoppingListView.qml";

    explicit ShoppingListScreen(ScreenContext context, QObject* parent = nullptr);

    ShoppingListModel* items() { return &items_; }
    const QString& newItemText() const { return newItemText_; }
    void setNewItemText(const QString& text);

    // Adds the field's text (trimmed); blanks only send nothing. Ignored while an add runs.
    Q_INVOKABLE void addItem();
    // Ignored for an item whose own change still runs.
    Q_INVOKABLE void setChecked(const QString& itemId, bool checked);
    Q_INVOKABLE void deleteItem(const QString& itemId);
    // "Erledigte entfernen": always sent, also when nothing is ticked.
    Q_INVOKABLE void clearChecked();
    // Fetches the list again after a failed load.
    Q_INVOKABLE void retry();

signals:
    void newItemTextChanged();

private:
    QCoro::Task<void> add(QString text);
    void changeItem(const QString& itemId, QCoro::Task<void> change);
    QCoro::Task<void> finishItemChange(QString itemId, QCoro::Task<void> change);

    ShoppingListModel items_;
    QString newItemText_;
    QSet<QString> changing_; // items whose change runs
    bool clearing_ = false;
    FamilyListFollower<ShoppingListItem> list_;
};

} // namespace zestrel
