#pragma once

#include "data/models/ingredient.h"
#include "data/models/recipe.h"
#include "state/provider_container.h"

#include <optional>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// The recipe's ingredients in stored order, each amount scaled by `factor` as the detail screen
// shows it.
QList<Ingredient> scaledIngredients(const Recipe& recipe, double factor);

// "Zur Einkaufsliste hinzufügen" of the recipe detail screen: puts the recipe's ingredients,
// scaled to the servings shown, on the family's shopping list in one request. The detail screen
// owns it and hands it the loaded recipe and its factor; its view shows it with
// AddRecipeToListButton.
class AddRecipeToListAction : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recipe detail screen")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit AddRecipeToListAction(state::WeakContainer container, QObject* parent = nullptr);

    void setRecipe(std::optional<Recipe> recipe);
    // Effective servings ÷ the recipe's servings (1 for a recipe of 0 servings).
    void setFactor(double factor) { factor_ = factor; }
    bool ready() const { return recipe_.has_value(); }
    bool busy() const { return busy_; }

    // Ignored without a recipe and while it runs (a second press).
    Q_INVOKABLE void run();

signals:
    void busyChanged();
    void readyChanged();

private:
    QCoro::Task<void> add(Recipe recipe, QList<Ingredient> ingredients);
    void setBusy(bool busy);

    state::WeakContainer container_;
    std::optional<Recipe> recipe_;
    double factor_ = 1.0;
    bool busy_ = false;
};

} // namespace zestrel
