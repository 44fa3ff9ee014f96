/*
 * Shows one week of planned meals as seven day cards and one combined list, and turns the week
 * into shopping rows. Recipes and plan entries arrive through two subscriptions; each stores its
 * value and calls showWeek(), which regroups the entries into the cards and week_. Moving to
 * another week only shifts weekStart_ and regroups what is held. Additions and removals go through
 * runListChange() on the meal plan provider, and their coroutines check that the card still exists
 * before changing its state after a wait.
 */
#include "features/meal_plan/meal_plan_screen.h"

#include "core/list_change.h"
#include "core/planning_providers.h"
#include "core/providers.h"
#include "core/recipe_providers.h"
#include "core/ui_service.h"
#include "features/meal_plan/meal_plan_dates.h"
#include "features/meal_plan/recipe_picker_sheet.h"

namespace zestrel {

namespace {

// Empty both when there is no value yet and when the value itself names no family.
std::optional<QString> activeFamily(state::ProviderContainer& container) {
    const auto id = container.read(currentFamilyIdProvider);
    const std::optional<QString>* value = id.valueOrNull();
    return value ? *value : std::nullopt;
}

// The week's meals as the state of the meal plan: loading and failure carry over.
state::AsyncValue<QList<PlannedMeal>> weekState(const state::AsyncValue<QList<MealPlanEntry>>& plan,
                                                QList<PlannedMeal> meals) {
    using Value = state::AsyncValue<QList<PlannedMeal>>;
    Value value = plan.hasValue() ? Value::data(std::move(meals)) : Value::loading();
    // Wrapped around the value built above, so a failed reload still carries the meals it had.
    if (plan.hasError())
        value = Value::error(plan.error()).withPreviousValue(value);
    if (plan.isLoading() && plan.hasValue())
        value = value.asReloading();
    return value;
}

} // namespace

DayCard::DayCard(MealPlanScreen& screen)
    : QObject(&screen)
    , screen_(screen) {}

void DayCard::show(const PlanDay& day) {
    // A refresh of the same week renews the meals without announcing a new day.
    if (day_ != day.date) {
        day_ = day.date;
        emit dayChanged();
    }
    meals_.setState(state::AsyncValue<QList<PlannedMeal>>::data(day.meals));
}

QString DayCard::label() const {
    return dayLabel(day_);
}

void DayCard::pickRecipe() {
    if (picking_)
        return;
    // Set before the coroutine starts, so a second click finds it set and opens no second sheet.
    picking_ = true;
    plan();
}

QCoro::Task<void> DayCard::plan() {
    QPointer<DayCard> self(this);
    const state::WeakContainer weak = screen_.context().weakContainer();
    // Copied before the wait: changing weeks meanwhile gives this card another date, and the meal
    // belongs to the day that was clicked.
    const QDateTime day = day_;
    const std::shared_ptr<UiService> ui = screen_.ui();
    std::optional<Recipe> recipe;
    try {
        if (ui)
            recipe = co_await RecipePickerSheet::pickRecipe(ui, screen_.recipes());
    } catch (const std::exception&) {
        // The window went before the sheet was answered.
    }
    // Looked up only after the wait, since the container may have gone while the sheet was open.
    state::ProviderContainer* live = weak.get();
    if (!self || !recipe || !live) {
        if (self)
            picking_ = false;
        co_return;
    }
    const std::optional<QString> family = activeFamily(*live);
    if (family) {
        const MealPlanRepository repository = live->read(mealPlanRepositoryProvider);
        co_await runListChange(self.data(), weak, mealPlanProvider,
                               repository.addEntry(day, *family, recipe->id()));
    }
    if (self)
        picking_ = false;
}

void DayCard::remove(const QString& entryId) {
    if (removing_.contains(entryId))
        return;
    // Entered before the request goes out, so a second click on the same entry is ignored while
    // other entries can still be removed.
    removing_.insert(entryId);
    const MealPlanRepository repository = screen_.container().read(mealPlanRepositoryProvider);
    finishRemove(entryId, repository.removeEntry(entryId));
}

QCoro::Task<void> DayCard::finishRemove(QString entryId, QCoro::Task<void> change) {
    QPointer<DayCard> self(this);
    co_await runListChange(self.data(), screen_.context().weakContainer(), mealPlanProvider,
                           std::move(change));
    if (self)
        removing_.remove(entryId);
}

void DayCard::open(const QString& recipeId) {
    // A meal whose recipe is not in the held list does not open.
    if (screen_.recipeById().contains(recipeId))
        screen_.push(QStringLiteral("/recipe/") + recipeId);
}

MealPlanScreen::MealPlanScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent)
    , weekStart_(startOfWeek(QDateTime::currentDateTime())) {
    // Built before the subscriptions: both callbacks lead to showWeek(), which indexes days_.
    for (int i = 0; i < 7; ++i)
        days_.append(new DayCard(*this));
    recipeList_ = container().listen(
        recipeListProvider,
        [this](const state::AsyncValue<QList<Recipe>>& value) {
            // The last list stays while the recipes reload or after a failed reload.
            if (const QList<Recipe>* list = value.valueOrNull()) {
                recipes_ = *list;
                recipeById_ = recipeMap(recipes_);
                showWeek();
            }
        },
        true);
    plan_.start(container(), mealPlanProvider,
                [this](const state::AsyncValue<QList<MealPlanEntry>>& value) {
                    entries_ = value;
                    showWeek();
                });
}

MealPlanScreen::~MealPlanScreen() {
    // The day cards are children: the callbacks must not reach them while they go.
    plan_.stop();
    recipeList_.close();
}

QString MealPlanScreen::weekRange() const {
    return formatDate(weekStart_) + QStringLiteral(" – ") + formatDate(weekEnd(weekStart_));
}

QList<QObject*> MealPlanScreen::days() const {
    return {days_.cbegin(), days_.cend()};
}

void MealPlanScreen::previousWeek() {
    // weekStart_ begins as a Monday midnight, and steps of seven calendar days keep it one.
    weekStart_ = addCalendarDays(weekStart_, -7);
    emit weekChanged();
    showWeek();
}

void MealPlanScreen::nextWeek() {
    weekStart_ = addCalendarDays(weekStart_, 7);
    emit weekChanged();
    showWeek();
}

void MealPlanScreen::showWeek() {
    const QList<MealPlanEntry> entries = entries_.valueOr({});
    const auto week = weekDays(weekEntries(entries, weekStart_), weekStart_, recipeById_);
    QList<PlannedMeal> meals;
    for (std::size_t i = 0; i < week.size(); ++i) {
        // Card i takes day i of the week; the same meals, joined in that order, fill the week's
        // list.
        days_[qsizetype(i)]->show(week[i]);
        meals.append(week[i].meals);
    }
    // With no plan to fall back on, a load starts from an empty list.
    if (!entries_.hasValue() && entries_.isLoading())
        week_.setRows({});
    week_.setState(weekState(entries_, std::move(meals)));
}

void MealPlanScreen::generateShoppingList() {
    // Taken from the week on show at the click, so changing weeks later does not alter what is
    // added.
    const QList<SourcedIngredient> rows =
        weekShoppingRows(weekEntries(entries_.valueOr({}), weekStart_), recipeById_);
    runBusy({.prefix = QStringLiteral("Fehler: "), .asNotice = true},
            [this, rows] { return generate(rows); });
}

QCoro::Task<void> MealPlanScreen::generate(QList<SourcedIngredient> rows) {
    QPointer<MealPlanScreen> self(this);
    state::ProviderContainer& c = container();
    const std::optional<QString> family = activeFamily(c);
    if (!family)
        co_return;
    // Held across the wait by its own pointer, while the guard decides whether the notice is still
    // shown.
    const std::shared_ptr<UiService> notices = ui();
    const ShoppingListRepository repository = c.read(shoppingListRepositoryProvider);
    co_await repository.addSourcedIngredients(*family, std::move(rows));
    if (self && notices)
        notices->showNotice(QStringLiteral("Zutaten der Woche zur Einkaufsliste hinzugefügt"));
}

void MealPlanScreen::retry() {
    container().invalidate(mealPlanProvider);
}

} // namespace zestrel
