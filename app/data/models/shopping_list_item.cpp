/*
 * Builds a shopping list line from one backend row, throwing FormatError at the first field that
 * breaks RowReader's rules.
 */
#include "data/models/shopping_list_item.h"

#include "data/models/row_reader.h"

namespace zestrel {

ShoppingListItem::ShoppingListItem(Fields fields)
    : f_(std::make_shared<const Fields>(std::move(fields))) {}

ShoppingListItem ShoppingListItem::fromJson(const RowValue& row) {
    const RowReader r(row, "ShoppingListItem");
    // A missing or null amount or source_recipe_id stays empty, and is_checked then reads as
    // false; the other keys are required.
    return ShoppingListItem({
        .id = r.string("id"),
        .familyId = r.string("family_id"),
        .text = r.string("text"),
        .amount = r.optionalString("amount"),
        .isChecked = r.flag("is_checked"),
        .sourceRecipeId = r.optionalString("source_recipe_id"),
        .createdAt = r.instant("created_at"),
    });
}

} // namespace zestrel
