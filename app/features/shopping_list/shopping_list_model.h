#pragma once

#include "core/diff_list_model.h"
#include "data/models/shopping_list_item.h"

namespace zestrel {

// The shopping list's rows for a view, in the list's order.
class ShoppingListModel final : public DiffListModel<ShoppingListItem> {
    Q_OBJECT

public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        TextRole,
        AmountRole, // empty when the item has none
        LabelRole,  // "200 g Mehl"
        CheckedRole,
        SourceRecipeIdRole, // empty when the item came from no recipe
    };
    Q_ENUM(Role)

    using DiffListModel::DiffListModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    bool sameContent(const ShoppingListItem& a, const ShoppingListItem& b) const override;
};

} // namespace zestrel
