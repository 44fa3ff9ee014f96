#pragma once

#include "data/models/recipe.h"
#include "state/provider_container.h"

#include <functional>
#include <optional>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// "Zum Wochenplan hinzufügen" of the recipe detail screen: asks for one of the next 14 days and
// plans the recipe there. The detail screen owns it and hands it the loaded recipe; its view
// shows it with PlanRecipeButton.
class PlanRecipeAction : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recipe detail screen")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    using Clock = std::function<QDateTime()>;

    explicit PlanRecipeAction(state::WeakContainer container, QObject* parent = nullptr,
                              Clock now = &QDateTime::currentDateTime);

    void setRecipe(std::optional<Recipe> recipe);
    bool ready() const { return recipe_.has_value(); }
    bool busy() const { return busy_; }

    // Ignored without a recipe and while it runs (a second press).
    Q_INVOKABLE void run();

signals:
    void busyChanged();
    void readyChanged();

private:
    QCoro::Task<void> plan(Recipe recipe);
    void setBusy(bool busy);

    state::WeakContainer container_;
    Clock now_;
    std::optional<Recipe> recipe_;
    bool busy_ = false;
};

} // namespace zestrel
