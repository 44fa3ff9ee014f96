#pragma once

#include "data/live/list_watch.h"
#include "data/models/ingredient.h"
#include "data/models/shopping_list_item.h"

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QList>
#include <QString>

namespace zestrel::supabase {
class SupabaseClient;
}

namespace zestrel {

using ShoppingListWatch = ListWatch<ShoppingListItem>;

// An ingredient on its way to the shopping list, with the recipe it comes from.
struct SourcedIngredient {
    Ingredient ingredient;
    std::optional<QString> sourceRecipeId;
};

// The family's shopping list, table "shopping_list_items". Holds no state; one request per
// change. Catches nothing: backend failures and format errors reach the caller.
class ShoppingListRepository {
public:
    explicit ShoppingListRepository(supabase::SupabaseClient& client)
        : client_(&client) {}

    // All items of the family, live, newest first ("created_at" descending; rows written in one
    // request share their time and follow their ids), the same order after a fetch and after
    // single changes. Nothing is sent before the watch is listened to.
    std::shared_ptr<ShoppingListWatch> watchItems(QString familyId) const;

    // One item with the text as given and no amount or source recipe.
    QCoro::Task<void> addItem(QString familyId, QString text) const;
    // One row per ingredient, in list order, all from the same recipe (or none); nothing is sent
    // for an empty list.
    QCoro::Task<void> addIngredients(QString familyId, QList<Ingredient> ingredients,
                                     std::optional<QString> sourceRecipeId) const;
    // One row per ingredient, each with its own source recipe, in a single insert statement:
    // either all rows are written or none. Nothing is sent for an empty list.
    QCoro::Task<void> addSourcedIngredients(QString familyId,
                                            QList<SourcedIngredient> ingredients) const;
    QCoro::Task<void> setChecked(QString itemId, bool checked) const;
    QCoro::Task<void> deleteItem(QString itemId) const;
    // Deletes the family's ticked items; the others stay.
    QCoro::Task<void> clearChecked(QString familyId) const;

    // The list's order: newer first, rows without a time last; for equal times the smaller id
    // first.
    static bool newestFirst(const ShoppingListItem& a, const ShoppingListItem& b);

private:
    supabase::SupabaseClient* client_;
};

} // namespace zestrel
