/*
 * Puts a recipe's scaled ingredients on its family's shopping list and reports the outcome as a
 * notice. run starts the coroutine add without waiting for it, and the busy flag blocks a second
 * run until add has finished.
 */
#include "features/shopping_list/add_recipe_to_list_action.h"

#include "core/error_text.h"
#include "core/planning_providers.h"
#include "core/ui_service.h"
#include "features/recipes/ingredient_scaling.h"

#include <QPointer>

namespace zestrel {

QList<Ingredient> scaledIngredients(const Recipe& recipe, double factor) {
    QList<Ingredient> out;
    out.reserve(recipe.ingredients().size());
    for (const Ingredient& ingredient : recipe.ingredients())
        out.append(Ingredient(ingredient.name(), scaleAmount(ingredient.amount(), factor)));
    return out;
}

AddRecipeToListAction::AddRecipeToListAction(state::WeakContainer container, QObject* parent)
    : QObject(parent)
    , container_(std::move(container)) {}

void AddRecipeToListAction::setRecipe(std::optional<Recipe> recipe) {
    const bool wasReady = ready();
    recipe_ = std::move(recipe);
    if (wasReady != ready())
        emit readyChanged();
}

void AddRecipeToListAction::run() {
    if (busy_ || !recipe_)
        return;
    // Set before the call, because add starts running at once and could clear the flag before it
    // returns.
    setBusy(true);
    add(*recipe_, scaledIngredients(*recipe_, factor_));
}

QCoro::Task<void> AddRecipeToListAction::add(Recipe recipe, QList<Ingredient> ingredients) {
    // The action may be deleted during the await; after it, members are touched only if this
    // pointer is still set.
    QPointer<AddRecipeToListAction> self(this);
    std::shared_ptr<UiService> ui;
    std::optional<QString> notice;
    try {
        state::ProviderContainer* live = container_.get();
        if (!live)
            throw std::runtime_error("the application has ended");
        // Fetched before the await and held here, so that a failure can be shown even when the
        // action is gone. If the container has ended, ui stays null and no notice appears.
        ui = live->read(uiServiceProvider);
        const ShoppingListRepository repository = live->read(shoppingListRepositoryProvider);
        co_await repository.addIngredients(recipe.familyId(), std::move(ingredients), recipe.id());
        if (self)
            notice = QStringLiteral("Zutaten zur Einkaufsliste hinzugefügt");
    } catch (...) {
        notice = QStringLiteral("Fehler: ") + errorText(std::current_exception());
    }
    if (ui && notice)
        ui->showNotice(*notice);
    if (self)
        setBusy(false);
}

void AddRecipeToListAction::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

} // namespace zestrel
