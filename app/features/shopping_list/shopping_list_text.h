#pragma once

#include "data/models/shopping_list_item.h"

#include <optional>
#include <QString>

namespace zestrel {

// What a shopping list row reads: "200 g Mehl" when the item has an amount, else the text.
QString itemLabel(const ShoppingListItem& item);

// The text a typed new item is stored with: without surrounding white space; nothing when only
// white space was typed.
std::optional<QString> newItemText(const QString& typed);

} // namespace zestrel
