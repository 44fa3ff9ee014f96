/*
 * Runs the steps that put a recipe on the meal plan: ask for a day, store the entry, refresh the
 * plan and show a notice. run starts plan without waiting for it, and busy_ stays set until plan
 * ends. After each wait the action or its container may be gone, so plan works on its own copies
 * and checks again.
 */
#include "features/meal_plan/plan_recipe_action.h"

#include "core/error_text.h"
#include "core/planning_providers.h"
#include "core/ui_service.h"
#include "features/meal_plan/meal_plan_day_picker.h"

#include <QPointer>

namespace zestrel {

PlanRecipeAction::PlanRecipeAction(state::WeakContainer container, QObject* parent, Clock now)
    : QObject(parent)
    , container_(std::move(container))
    , now_(std::move(now)) {}

void PlanRecipeAction::setRecipe(std::optional<Recipe> recipe) {
    const bool wasReady = ready();
    recipe_ = std::move(recipe);
    if (wasReady != ready())
        emit readyChanged();
}

void PlanRecipeAction::run() {
    if (busy_ || !recipe_)
        return;
    setBusy(true);
    plan(*recipe_);
}

// The recipe comes by value, so a setRecipe call during the wait does not change what gets
// planned.
QCoro::Task<void> PlanRecipeAction::plan(Recipe recipe) {
    QPointer<PlanRecipeAction> self(this);
    state::ProviderContainer* live = container_.get();
    // The notices go where the action started, also once the reader has left the screen.
    std::shared_ptr<UiService> ui;
    try {
        if (live)
            ui = live->read(uiServiceProvider);
    } catch (const std::exception&) {
    }
    if (!ui) {
        setBusy(false);
        co_return;
    }
    // A copy in the coroutine, because container_ goes away with the action.
    const state::WeakContainer weak = container_;
    try {
        const std::optional<QDateTime> day = co_await MealPlanDayPicker::pickDay(ui, now_());
        // A dismissed picker gives no day, which ends the run without a notice.
        if (state::ProviderContainer* c = day ? weak.get() : nullptr) {
            const MealPlanRepository repository = c->read(mealPlanRepositoryProvider);
            co_await repository.addEntry(*day, recipe.familyId(), recipe.id());
            // Fetched anew, as the container may have vanished while the entry was being stored.
            if ((c = weak.get()))
                c->invalidate(mealPlanProvider);
            ui->showNotice(QStringLiteral("Zum Wochenplan hinzugefügt"));
        }
    } catch (...) {
        ui->showNotice(QStringLiteral("Fehler: ") + errorText(std::current_exception()));
    }
    if (self)
        setBusy(false);
}

void PlanRecipeAction::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

} // namespace zestrel
