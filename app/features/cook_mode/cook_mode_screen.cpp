/*
 * Keeps a recipe's steps and the page being read, and opens a timer for a step that names a
 * duration. The recipe comes from the payload or, failing that, from load() by its id; both routes
 * end in setRecipe(), which goes back to the first page. Later page changes go through
 * setPageIndex(), so the index stays in range for progress() and the view.
 */
#include "features/cook_mode/cook_mode_screen.h"

#include "core/platform_services.h"
#include "core/recipe_providers.h"
#include "features/cook_mode/timer_sheet_launcher.h"
#include "features/recipes/step_duration.h"
#include "services/keep_awake.h"

#include <QPointer>

namespace zestrel {

CookModeScreen::CookModeScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent) {
    keepAwake_ = container().read(keepAwakeProvider);
    if (keepAwake_)
        keepAwake_->hold();
    if (const Recipe* recipe = this->context().payloadAs<Recipe>())
        setRecipe(*recipe);
    else if (const QString id = this->context().param(QStringLiteral("id")); !id.isEmpty())
        runBusy({QStringLiteral("Rezept konnte nicht geladen werden: ")},
                [this, id] { return load(id); });
}

CookModeScreen::~CookModeScreen() {
    // Gives back the hold taken in the constructor, so the two stay paired.
    if (keepAwake_)
        keepAwake_->release();
}

QCoro::Task<void> CookModeScreen::load(QString id) {
    // The screen may be closed during the fetch, so this guard is checked before its members are
    // touched.
    QPointer<CookModeScreen> self(this);
    const RecipeRepository recipes = container().read(recipeRepositoryProvider);
    const Recipe recipe = co_await recipes.fetchRecipe(std::move(id));
    if (self)
        setRecipe(recipe);
}

void CookModeScreen::setRecipe(const Recipe& recipe) {
    title_ = recipe.title();
    steps_ = recipe.steps();
    pageIndex_ = 0;
    // The second signal goes out even if the index was 0 already: progress and onLastPage also
    // depend on the page count but notify through pageIndexChanged.
    emit recipeChanged();
    emit pageIndexChanged();
}

void CookModeScreen::setPageIndex(int index) {
    // Without steps the upper bound is max(0, -1) = 0, since std::clamp needs a high no lower than
    // its low.
    index = std::clamp(index, 0, std::max(0, pageCount() - 1));
    if (index == pageIndex_)
        return;
    pageIndex_ = index;
    emit pageIndexChanged();
}

double CookModeScreen::progress() const {
    // The page being read counts as done: index 1 of 4 gives 0.5.
    return pageCount() == 0 ? 0.0 : double(pageIndex_ + 1) / pageCount();
}

QString CookModeScreen::stepHeading(int index) const {
    return QStringLiteral("Schritt %1 / %2").arg(index + 1).arg(pageCount());
}

int CookModeScreen::stepMinutes(int index) const {
    if (index < 0 || index >= pageCount())
        return -1;
    return extractMinutesFromStep(steps_.at(index)).value_or(-1);
}

QString CookModeScreen::timerButtonText(int index) const {
    return QStringLiteral("Timer starten (%1 Min.)").arg(stepMinutes(index));
}

void CookModeScreen::next() {
    setPageIndex(pageIndex_ + 1);
}

void CookModeScreen::previous() {
    setPageIndex(pageIndex_ - 1);
}

void CookModeScreen::leave() {
    pop();
}

void CookModeScreen::openTimer() {
    showTimerSheet(context().weakContainer(), std::nullopt, false);
}

void CookModeScreen::openStepTimer(int index) {
    const int minutes = stepMinutes(index);
    if (minutes < 0)
        return;
    showTimerSheet(context().weakContainer(), minutes, true);
}

} // namespace zestrel
