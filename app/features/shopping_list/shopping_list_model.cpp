/*
 * Serves shopping list items to a view by role: roleNames() gives QML the names, data() fills
 * them, and sameContent() decides whether two items show the same.
 */
#include "features/shopping_list/shopping_list_model.h"

#include "features/shopping_list/shopping_list_text.h"

namespace zestrel {

QVariant ShoppingListModel::data(const QModelIndex& index, int role) const {
    // Rejects out-of-range and child indexes, so rowAt() is asked only for existing rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ShoppingListItem& item = rowAt(index.row());
    switch (role) {
    case ItemIdRole:
        return item.id();
    case TextRole:
        return item.text();
    case AmountRole:
        return item.amount().value_or(QString());
    case Qt::DisplayRole:
    case LabelRole:
        return itemLabel(item);
    case CheckedRole:
        return item.isChecked();
    case SourceRecipeIdRole:
        return item.sourceRecipeId().value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> ShoppingListModel::roleNames() const {
    return {{ItemIdRole, "itemId"},   {TextRole, "text"},
            {AmountRole, "amount"},   {LabelRole, "label"},
            {CheckedRole, "checked"}, {SourceRecipeIdRole, "sourceRecipeId"}};
}

// The label is built from text and amount, so comparing those covers it; the id is left out. A
// field newly served by data() belongs here too, or its change counts as no change.
bool ShoppingListModel::sameContent(const ShoppingListItem& a, const ShoppingListItem& b) const {
    return a.isChecked() == b.isChecked() && a.text() == b.text() && a.amount() == b.amount() &&
           a.sourceRecipeId() == b.sourceRecipeId();
}

} // namespace zestrel
