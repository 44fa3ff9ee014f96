#pragma once

#include "core/screen.h"
#include "data/models/recipe.h"
#include "features/meal_plan/plan_recipe_action.h"
#include "features/recipes/recipe_photos.h"
#include "features/shopping_list/add_recipe_to_list_action.h"

#include <optional>
#include <QCoroTask>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// One recipe, from the backend, scaled to the servings the reader chooses; the favourite star,
// and for those allowed editing, deleting and copying into another family.
class RecipeDetailScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(zestrel::RecipePhotos* photos READ photos CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    // "Fehler beim Laden: …", empty without error.
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString photoPath READ photoPath NOTIFY changed)
    Q_PROPERTY(QString categoriesText READ categoriesText NOTIFY changed)
    // "25 Min.", empty without working time.
    Q_PROPERTY(QString prepTimeText READ prepTimeText NOTIFY changed)
    Q_PROPERTY(int effectiveServings READ effectiveServings NOTIFY changed)
    Q_PROPERTY(bool canDecreaseServings READ canDecreaseServings NOTIFY changed)
    Q_PROPERTY(QStringList ingredientLines READ ingredientLines NOTIFY changed)
    // Empty when the recipe has no nutrition values.
    Q_PROPERTY(QString nutritionHeading READ nutritionHeadingText NOTIFY changed)
    Q_PROPERTY(QStringList nutritionLines READ nutritionLinesText NOTIFY changed)
    // "1. Wasser kochen", …
    Q_PROPERTY(QStringList stepLines READ stepLines NOTIFY changed)
    Q_PROPERTY(bool favorite READ favorite NOTIFY changed)
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY changed)
    Q_PROPERTY(bool mayEdit READ mayEdit NOTIFY changed)
    // A delete or copy is under way.
    Q_PROPERTY(bool actionRunning READ actionRunning NOTIFY changed)
    // Cook mode needs at least one step.
    Q_PROPERTY(bool canCook READ canCook NOTIFY changed)
    // "Zum Wochenplan hinzufügen" and "Zur Einkaufsliste hinzufügen", following the recipe and,
    // for the list, the servings shown.
    Q_PROPERTY(zestrel::PlanRecipeAction* planAction READ planAction CONSTANT)
    Q_PROPERTY(zestrel::AddRecipeToListAction* listAction READ listAction CONSTANT)

public:
    static constexpr auto view = "features/recipes/RecipeDetailView.qml";

    explicit RecipeDetailScreen(ScreenContext context, QObject* parent = nullptr);
    ~RecipeDetailScreen() override;

    RecipePhotos* photos() const { return photos_; }
    bool loading() const { return !recipe_ && loadError_.isEmpty(); }
    bool loaded() const { return recipe_.has_value(); }
    const QString& loadError() const { return loadError_; }
    QString title() const;
    QString photoPath() const;
    QString categoriesText() const;
    QString prepTimeText() const;
    int effectiveServings() const;
    double factor() const;
    bool canDecreaseServings() const { return effectiveServings() > 1; }
    QStringList ingredientLines() const;
    QString nutritionHeadingText() const;
    QStringList nutritionLinesText() const;
    QStringList stepLines() const;
    bool favorite() const { return favorite_; }
    bool isOwner() const { return isOwner_; }
    bool mayEdit() const;
    bool actionRunning() const { return actionRunning_; }
    const std::optional<Recipe>& recipe() const { return recipe_; }
    bool canCook() const { return recipe_ && !recipe_->steps().isEmpty(); }
    PlanRecipeAction* planAction() const { return planAction_; }
    AddRecipeToListAction* listAction() const { return listAction_; }

    // Cook mode over this page, with the recipe as loaded (amounts not scaled).
    Q_INVOKABLE void startCookMode();
    // The recipe as loaded, as an image through the system's share facility; `page` is
    // the calling page, in whose window the card is drawn. A second press while it runs does
    // nothing.
    Q_INVOKABLE void share(QQuickItem* page);

    Q_INVOKABLE void increaseServings();
    Q_INVOKABLE void decreaseServings();
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void edit();
    // Asks first; deletes in the backend, then in the cache, then shows the list. A failure
    // becomes a notice and the screen stays.
    Q_INVOKABLE void deleteRecipe();
    // Asks for the family, then copies the recipe (with its photo) into it.
    Q_INVOKABLE void copyToOtherFamily();

signals:
    void changed();

private:
    QCoro::Task<void> runToggleFavorite(bool favorite);
    QCoro::Task<void> runDelete(Recipe recipe);
    QCoro::Task<void> runCopy(Recipe recipe);
    void setActionRunning(bool running);

    QString id_;
    RecipePhotos* photos_;
    QCoro::Task<void> runShare(QPointer<QQuickItem> page);

    bool sharing_ = false;
    PlanRecipeAction* planAction_;
    AddRecipeToListAction* listAction_;
    std::optional<Recipe> recipe_;
    QString loadError_;
    std::optional<qint64> chosenServings_;
    bool favorite_ = false;
    bool isOwner_ = false;
    bool togglingFavorite_ = false;
    bool actionRunning_ = false;
    std::vector<state::ProviderSubscription> subscriptions_;
};

} // namespace zestrel
