#pragma once

#include "data/models/json.h"

#include <memory>
#include <optional>
#include <QDateTime>
#include <QString>

namespace zestrel {

// One line of the shopping list, row of the backend table "shopping_list_items".
class ShoppingListItem {
public:
    struct Fields {
        QString id{};
        QString familyId{};
        QString text{};
        std::optional<QString> amount{};
        bool isChecked = false;
        // The recipe the line was taken from.
        std::optional<QString> sourceRecipeId{};
        QDateTime createdAt{};
    };

    explicit ShoppingListItem(Fields fields);

    static ShoppingListItem fromJson(const RowValue& row);

    const QString& id() const { return f_->id; }
    const QString& familyId() const { return f_->familyId; }
    const QString& text() const { return f_->text; }
    const std::optional<QString>& amount() const { return f_->amount; }
    bool isChecked() const { return f_->isChecked; }
    const std::optional<QString>& sourceRecipeId() const { return f_->sourceRecipeId; }
    const QDateTime& createdAt() const { return f_->createdAt; }

private:
    // Shared and never changed: copies cost one reference count.
    std::shared_ptr<const Fields> f_;
};

} // namespace zestrel
