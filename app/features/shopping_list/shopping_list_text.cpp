/*
 * Builds a row's label and trims typed text for new items.
 */
#include "features/shopping_list/shopping_list_text.h"

namespace zestrel {

QString itemLabel(const ShoppingListItem& item) {
    const std::optional<QString>& amount = item.amount();
    // An amount that is present but empty counts as none, or the label would start with a space.
    if (!amount || amount->isEmpty())
        return item.text();
    return *amount + QLatin1Char(' ') + item.text();
}

std::optional<QString> newItemText(const QString& typed) {
    QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace zestrel
