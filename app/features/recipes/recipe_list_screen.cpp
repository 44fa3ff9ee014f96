/*
 * Feeds a recipe list page from the app's providers and turns the page's actions into provider
 * writes, route pushes or coroutines. Subscriptions made in the constructor drive the display:
 * list results go through showList() into the model and the loading, error and empty texts. Search
 * text, category and the favourites switch stay in their providers, and the getters read them
 * afresh. The coroutines check a QPointer after their co_await, because the screen can be
 * destroyed while a request or sheet is pending. The random pick and the add menu share
 * sheetOpen_, so only one of them is open at a time.
 */
#include "features/recipes/recipe_list_screen.h"

#include "core/connectivity.h"
#include "core/error_text.h"
#include "core/providers.h"
#include "core/recipe_providers.h"
#include "core/ui_service.h"
#include "core/update_check.h"
#include "data/models/recipe_categories.h"
#include "features/recipes/choice_sheet.h"
#include "features/recipes/favorite_toggle.h"
#include "features/recipes/recipe_filters.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

namespace zestrel {

// The parameter is moved into the base first, so everything after that goes through
// this->context(); the bare name would be the moved-from parameter.
RecipeListScreen::RecipeListScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent)
    , model_(new RecipeListModel(QString(), this))
    , photos_(new RecipePhotos(this->context().weakContainer(), this)) {
    state::ProviderContainer* c = this->context().container();
    // Without a container the screen keeps its initial state: loading, with an empty model.
    if (!c)
        return;
    subscriptions_.push_back(c->listen(
        filteredRecipeListProvider,
        [this](const state::AsyncValue<QList<Recipe>>& list) { showList(list); }, true));
    subscriptions_.push_back(c->listen(
        favoriteIdsProvider,
        [this](const state::AsyncValue<QSet<QString>>& ids) {
            // The last known set while it reloads; none known counts as empty.
            model_->setFavoriteIds(ids.valueOr({}));
        },
        true));
    subscriptions_.push_back(c->listen(
        isOnlineProvider,
        [this](const state::AsyncValue<bool>& online) {
            // Connectivity that is not known yet counts as online; the banner needs a known false.
            const bool offline = online.hasValue() && !online.value();
            if (offline != offline_) {
                offline_ = offline;
                emit offlineChanged();
            }
        },
        true));
    subscriptions_.push_back(c->listen(
        updateInfoProvider,
        [this](const state::AsyncValue<std::optional<AppVersionInfo>>& info) {
            // A state that is not data drops the stored version, which hides the banner.
            // updateDismissed_ is left alone, so a later result does not bring back a dismissed
            // banner.
            update_ = info.isData() ? info.value() : std::nullopt;
            emit updateChanged();
        },
        true));
    // The three filter listeners ignore the new value and only signal: the getters read the
    // providers, so there is no copy here to keep in step.
    subscriptions_.push_back(
        c->listen(searchQueryProvider, [this](const QString&) { emit filterChanged(); }));
    subscriptions_.push_back(c->listen(
        categoryFilterProvider, [this](const std::optional<QString>&) { emit filterChanged(); }));
    subscriptions_.push_back(
        c->listen(showOnlyFavoritesProvider, [this](bool) { emit filterChanged(); }));
}

RecipeListScreen::~RecipeListScreen() = default;

void RecipeListScreen::showList(const state::AsyncValue<QList<Recipe>>& list) {
    // A reload that still has a list or an earlier error does not count as loading.
    const bool loading = list.isLoading() && !list.hasValue() && !list.hasError();
    QString error;
    // An error counts only once no load is running, so its text disappears during a retry.
    if (list.hasError() && !list.isLoading())
        error = QStringLiteral("Fehler beim Laden: ") + zestrel::errorText(list.error());
    // On an error the model is not touched and keeps its previous rows.
    if (list.hasValue() && error.isEmpty())
        model_->setRecipes(list.value());
    QString empty;
    if (list.hasValue() && error.isEmpty() && list.value().isEmpty()) {
        // selectedCategory() says "" for all categories; that has to become nullopt, or the filter
        // would carry an empty category name.
        const RecipeFilter filter{.search = searchText(),
                                  .category = selectedCategory().isEmpty()
                                                  ? std::nullopt
                                                  : std::optional(selectedCategory()),
                                  .onlyFavorites = showOnlyFavorites()};
        empty = emptyListText(filter);
    }
    // One signal serves all three properties. They are stored before it is emitted, so bindings
    // that read them again see a matching set.
    if (loading == loading_ && error == loadError_ && empty == emptyText_)
        return;
    loading_ = loading;
    loadError_ = error;
    emptyText_ = empty;
    emit listStateChanged();
}

QString RecipeListScreen::searchText() const {
    state::ProviderContainer* c = context().container();
    return c ? c->read(searchQueryProvider) : QString();
}

void RecipeListScreen::setSearchText(const QString& text) {
    // Text equal to the provider's is not written, so a text field that echoes the property back
    // causes no further write.
    if (state::ProviderContainer* c = context().container(); c && text != searchText())
        c->notifier(searchQueryProvider).set(text);
}

QStringList RecipeListScreen::categories() const {
    return recipeCategories();
}

QString RecipeListScreen::selectedCategory() const {
    state::ProviderContainer* c = context().container();
    return c ? c->read(categoryFilterProvider).value_or(QString()) : QString();
}

bool RecipeListScreen::showOnlyFavorites() const {
    state::ProviderContainer* c = context().container();
    return c && c->read(showOnlyFavoritesProvider);
}

bool RecipeListScreen::updateBannerVisible() const {
    return update_.has_value() && !updateDismissed_;
}

QString RecipeListScreen::updateText() const {
    return update_ ? QStringLiteral("Update verfügbar: Version ") + update_->latestVersion()
                   : QString();
}

void RecipeListScreen::clearSearch() {
    setSearchText(QString());
}

void RecipeListScreen::selectCategory(const QString& category) {
    state::ProviderContainer* c = context().container();
    if (!c)
        return;
    auto& filter = c->notifier(categoryFilterProvider);
    // The read gives an optional, which equals a category only when one is set; with none chosen,
    // the first tap therefore selects.
    if (category.isEmpty() || c->read(categoryFilterProvider) == category)
        filter.set(std::nullopt);
    else
        filter.set(category);
}

void RecipeListScreen::toggleShowOnlyFavorites() {
    if (state::ProviderContainer* c = context().container())
        c->notifier(showOnlyFavoritesProvider).update([](bool on) { return !on; });
}

void RecipeListScreen::refresh() {
    if (state::ProviderContainer* c = context().container()) {
        c->invalidate(recipeListProvider);
        c->invalidate(favoriteIdsProvider);
    }
}

void RecipeListScreen::toggleFavorite(const QString& recipeId) {
    // Ids are tracked one by one: a second tap on the same recipe is ignored while its request
    // runs, but other recipes can be toggled alongside.
    if (recipeId.isEmpty() || togglingFavorites_.contains(recipeId))
        return;
    state::ProviderContainer* c = context().container();
    if (!c)
        return;
    const bool favorite = c->read(favoriteIdsProvider).valueOr({}).contains(recipeId);
    // Marked before the call, because a QCoro task runs at once up to its first suspension. If it
    // finished there, a later insert would leave the id blocked.
    togglingFavorites_.insert(recipeId);
    runToggleFavorite(recipeId, favorite);
}

// The id is taken by value: a reference could dangle once the caller has returned and the
// coroutine is still suspended.
QCoro::Task<void> RecipeListScreen::runToggleFavorite(QString recipeId, bool favorite) {
    QPointer<RecipeListScreen> self(this);
    const std::optional<QString> failure =
        co_await zestrel::toggleFavorite(context().weakContainer(), recipeId, favorite);
    if (!self)
        co_return;
    togglingFavorites_.remove(recipeId);
    if (failure)
        if (auto service = ui())
            service->showNotice(*failure);
}

void RecipeListScreen::openRecipe(const QString& recipeId) {
    if (!recipeId.isEmpty())
        push(QStringLiteral("/recipe/") + recipeId);
}

void RecipeListScreen::pickRandomRecipe() {
    if (!sheetOpen_)
        runRandomPick();
}

QCoro::Task<void> RecipeListScreen::runRandomPick() {
    auto service = ui();
    if (!service)
        co_return;
    QPointer<RecipeListScreen> self(this);
    // Set only after the service is known to exist. Returning early with the flag set would block
    // both sheets, since only the code after the await clears it.
    sheetOpen_ = true;
    QStringList labels;
    labels << QStringLiteral("Alle Kategorien") << recipeCategories();
    QString heading = QStringLiteral("Zufalls-Rezept aus welcher Kategorie?");
    const std::optional<int> chosen =
        co_await askChoice(service, std::move(heading), std::move(labels));
    if (!self)
        co_return;
    sheetOpen_ = false;
    state::ProviderContainer* c = context().container();
    if (!chosen || !c)
        co_return;
    // Row 0 is the extra entry for all categories, so the others are shifted by one: row 3 is
    // recipeCategories()[2].
    const QString choice = *chosen == 0 ? allCategoriesChoice : recipeCategories()[*chosen - 1];
    // The whole family's list, whatever the search and filters show.
    const QList<Recipe> all = c->read(recipeListProvider).valueOr({});
    const std::optional<Recipe> picked = zestrel::pickRandomRecipe(all, choice);
    if (!picked) {
        service->showNotice(QStringLiteral("Keine Rezepte in dieser Kategorie gefunden."));
        co_return;
    }
    openRecipe(picked->id());
}

void RecipeListScreen::showAddRecipeMenu() {
    if (!sheetOpen_)
        runAddMenu();
}

QCoro::Task<void> RecipeListScreen::runAddMenu() {
    auto service = ui();
    if (!service)
        co_return;
    QPointer<RecipeListScreen> self(this);
    sheetOpen_ = true;
    QStringList labels;
    labels << QStringLiteral("Manuell erstellen") << QStringLiteral("Von URL importieren");
    QStringList icons;
    icons << QStringLiteral("edit") << QStringLiteral("link");
    const std::optional<int> chosen =
        co_await askChoice(service, QString(), std::move(labels), std::move(icons));
    if (!self)
        co_return;
    sheetOpen_ = false;
    // An empty optional equals neither 0 nor 1, so without a choice nothing opens. The numbers
    // follow the order of labels above and must change with it.
    if (chosen == 0)
        openNewRecipe();
    else if (chosen == 1)
        openImport();
}

void RecipeListScreen::openNewRecipe() {
    push(QStringLiteral("/recipe/new"));
}

void RecipeListScreen::openImport() {
    push(QStringLiteral("/recipe/import"));
}

void RecipeListScreen::openShoppingList() {
    push(QStringLiteral("/shopping-list"));
}

void RecipeListScreen::openMealPlan() {
    push(QStringLiteral("/meal-plan"));
}

void RecipeListScreen::openSettings() {
    push(QStringLiteral("/settings"));
}

void RecipeListScreen::downloadUpdate() {
    if (update_ && isDownloadAddress(update_->downloadUrl()))
        QDesktopServices::openUrl(QUrl(update_->downloadUrl()));
}

void RecipeListScreen::dismissUpdateBanner() {
    // Dismissing again emits nothing. update_ is kept, so only the banner goes, not the version
    // known to updateText() and downloadUpdate().
    if (updateDismissed_)
        return;
    updateDismissed_ = true;
    emit updateChanged();
}

} // namespace zestrel
