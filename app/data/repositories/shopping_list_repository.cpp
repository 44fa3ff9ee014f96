/*
 * Builds the requests behind the shopping list: a live watch for reading, and inserts, updates and
 * deletes for changing it. Writes return no rows. Ingredients taken from recipes all pass through
 * addSourcedIngredients, which sends them as one insert, while a typed line has its own smaller
 * path.
 */
#include "data/repositories/shopping_list_repository.h"

#include "data/repositories/signed_in_user.h"
#include "supabase/supabase_client.h"

#include <nlohmann/json.hpp>

namespace zestrel {

namespace {

const QString shoppingListTable = QStringLiteral("shopping_list_items");

// A missing value becomes JSON null, which stays distinct from an empty text.
Json nullableText(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

} // namespace

// Sort order for the watch: a line from 10:00 comes before one from 09:00, and a line without a
// valid time after both. Equal times, or two missing ones, fall back to the id, so two different
// lines never compare as equal and their order does not depend on how they arrived.
bool ShoppingListRepository::newestFirst(const ShoppingListItem& a, const ShoppingListItem& b) {
    const bool aDated = a.createdAt().isValid();
    const bool bDated = b.createdAt().isValid();
    if (aDated != bDated)
        return aDated; // rows without a time last, as the fetch puts them
    if (aDated) {
        const qint64 at = a.createdAt().toMSecsSinceEpoch();
        const qint64 bt = b.createdAt().toMSecsSinceEpoch();
        if (at != bt)
            return at > bt;
    }
    return a.id() < b.id();
}

std::shared_ptr<ShoppingListWatch> ShoppingListRepository::watchItems(QString familyId) const {
    // The order asked for here has to agree with newestFirst, which the watch is given as well;
    // change them together.
    auto fullFetch = client_->from(shoppingListTable)
                         .select(QStringLiteral("*"))
                         .eq(QStringLiteral("family_id"), familyId)
                         .order(QStringLiteral("created_at"), false, false);
    return ShoppingListWatch::create(*client_, shoppingListTable, std::move(familyId),
                                     std::move(fullFetch), &ShoppingListRepository::newestFirst);
}

QCoro::Task<void> ShoppingListRepository::addItem(QString familyId, QString text) const {
    Json row = Json::object();
    row["family_id"] = familyId.toStdString();
    row["text"] = text.toStdString();
    // A typed line has neither amount nor recipe, so both columns are sent as null.
    row["amount"] = nullptr;
    row["source_recipe_id"] = nullptr;
    row["created_by"] = signedInUserId(*client_);
    co_await client_->from(shoppingListTable).insert(std::move(row)).execute();
}

QCoro::Task<void>
ShoppingListRepository::addIngredients(QString familyId, QList<Ingredient> ingredients,
                                       std::optional<QString> sourceRecipeId) const {
    // Gives every ingredient the same source recipe and leaves the sending, and the empty list, to
    // addSourcedIngredients.
    QList<SourcedIngredient> rows;
    rows.reserve(ingredients.size());
    for (Ingredient& ingredient : ingredients)
        rows.append({std::move(ingredient), sourceRecipeId});
    co_await addSourcedIngredients(std::move(familyId), std::move(rows));
}

QCoro::Task<void>
ShoppingListRepository::addSourcedIngredients(QString familyId,
                                              QList<SourcedIngredient> ingredients) const {
    // Nothing to add means no request, and the signed-in user is not looked up either.
    if (ingredients.isEmpty())
        co_return;
    // Family and author are the same for all rows, so they are worked out once before the loop.
    const std::string family = familyId.toStdString();
    const Json author = signedInUserId(*client_);
    Json rows = Json::array();
    for (const SourcedIngredient& item : ingredients) {
        Json row = Json::object();
        row["family_id"] = family;
        row["text"] = item.ingredient.name().toStdString();
        row["amount"] = item.ingredient.amount().toStdString();
        row["source_recipe_id"] = nullableText(item.sourceRecipeId);
        row["created_by"] = author;
        rows.push_back(std::move(row));
    }
    // The array goes out as a single insert: ten ingredients cost one request, not ten.
    co_await client_->from(shoppingListTable).insert(std::move(rows)).execute();
}

QCoro::Task<void> ShoppingListRepository::setChecked(QString itemId, bool checked) const {
    Json values = Json::object();
    // The only column sent, so text, amount and source of the line keep their values.
    values["is_checked"] = checked;
    co_await client_->from(shoppingListTable)
        .update(std::move(values))
        .eq(QStringLiteral("id"), itemId)
        .execute();
}

QCoro::Task<void> ShoppingListRepository::deleteItem(QString itemId) const {
    co_await client_->from(shoppingListTable).remove().eq(QStringLiteral("id"), itemId).execute();
}

// Both filters must match, so unchecked lines and the lines of other families stay.
QCoro::Task<void> ShoppingListRepository::clearChecked(QString familyId) const {
    co_await client_->from(shoppingListTable)
        .remove()
        .eq(QStringLiteral("family_id"), familyId)
        .eq(QStringLiteral("is_checked"), QStringLiteral("true"))
        .execute();
}

} // namespace zestrel
