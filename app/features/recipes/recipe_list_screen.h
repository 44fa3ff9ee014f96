#pragma once

#include "core/screen.h"
#include "data/models/app_version_info.h"
#include "features/recipes/recipe_list_model.h"
#include "features/recipes/recipe_photos.h"
#include "state/async_value.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// The home screen: the active family's recipes from the cache, searched and filtered, with the
// update and offline banners, the random pick and the ways to add a recipe.
class RecipeListScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(zestrel::RecipeListModel* recipes READ recipes CONSTANT)
    Q_PROPERTY(zestrel::RecipePhotos* photos READ photos CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY filterChanged)
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    // Empty while "Alle" is selected.
    Q_PROPERTY(QString selectedCategory READ selectedCategory NOTIFY filterChanged)
    Q_PROPERTY(bool showOnlyFavorites READ showOnlyFavorites NOTIFY filterChanged)
    // Loading without a list to show yet.
    Q_PROPERTY(bool loading READ loading NOTIFY listStateChanged)
    // "Fehler beim Laden: …", empty without error.
    Q_PROPERTY(QString loadError READ loadError NOTIFY listStateChanged)
    // The text of an empty list, empty while the list has recipes or is not there yet.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY listStateChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
    Q_PROPERTY(bool updateBannerVisible READ updateBannerVisible NOTIFY updateChanged)
    Q_PROPERTY(QString updateText READ updateText NOTIFY updateChanged)

public:
    static constexpr auto view = "features/recipes/RecipeListView.qml";

    explicit RecipeListScreen(ScreenContext context, QObject* parent = nullptr);
    ~RecipeListScreen() override;

    RecipeListModel* recipes() const { return model_; }
    RecipePhotos* photos() const { return photos_; }
    QString searchText() const;
    void setSearchText(const QString& text);
    QStringList categories() const;
    QString selectedCategory() const;
    bool showOnlyFavorites() const;
    bool loading() const { return loading_; }
    const QString& loadError() const { return loadError_; }
    const QString& emptyText() const { return emptyText_; }
    bool offline() const { return offline_; }
    bool updateBannerVisible() const;
    QString updateText() const;

    Q_INVOKABLE void clearSearch();
    // "" selects "Alle"; the chosen category again goes back to all.
    Q_INVOKABLE void selectCategory(const QString& category);
    Q_INVOKABLE void toggleShowOnlyFavorites();
    // Syncs the cache and reloads the favourites; returns at once.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggleFavorite(const QString& recipeId);
    Q_INVOKABLE void openRecipe(const QString& recipeId);
    Q_INVOKABLE void pickRandomRecipe();
    Q_INVOKABLE void showAddRecipeMenu();
    Q_INVOKABLE void openNewRecipe();
    Q_INVOKABLE void openImport();
    Q_INVOKABLE void openShoppingList();
    Q_INVOKABLE void openMealPlan();
    Q_INVOKABLE void openSettings();
    // Opens the published address in the browser when it is an http or https address.
    Q_INVOKABLE void downloadUpdate();
    Q_INVOKABLE void dismissUpdateBanner();

signals:
    void filterChanged();
    void listStateChanged();
    void offlineChanged();
    void updateChanged();

private:
    void showList(const state::AsyncValue<QList<Recipe>>& list);
    QCoro::Task<void> runToggleFavorite(QString recipeId, bool favorite);
    QCoro::Task<void> runRandomPick();
    QCoro::Task<void> runAddMenu();

    RecipeListModel* model_;
    RecipePhotos* photos_;
    bool loading_ = true;
    QString loadError_;
    QString emptyText_;
    bool offline_ = false;
    std::optional<AppVersionInfo> update_;
    bool updateDismissed_ = false;
    bool sheetOpen_ = false;
    QSet<QString> togglingFavorites_;
    std::vector<state::ProviderSubscription> subscriptions_;
};

} // namespace zestrel
