#pragma once

#include "core/family_list_follower.h"
#include "core/screen.h"
#include "data/models/meal_plan_entry.h"
#include "data/models/recipe.h"
#include "features/meal_plan/meal_plan_model.h"
#include "features/meal_plan/meal_plan_week.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

class MealPlanScreen;

// One day of the shown week: its planned recipes, a plus button to plan one more, and per entry
// a row that opens the recipe and a button that removes the entry.
class DayCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by MealPlanScreen")
    Q_PROPERTY(QString label READ label NOTIFY dayChanged)
    Q_PROPERTY(QDate date READ date NOTIFY dayChanged)
    Q_PROPERTY(MealPlanModel* meals READ meals CONSTANT)

public:
    explicit DayCard(MealPlanScreen& screen);

    void show(const PlanDay& day);
    const QDateTime& day() const { return day_; }
    QString label() const;
    QDate date() const { return day_.date(); }
    MealPlanModel* meals() { return &meals_; }

    // Opens the recipe picker and plans the chosen recipe on this day. Ignored while it runs.
    Q_INVOKABLE void pickRecipe();
    // Removes the entry, without asking.
    Q_INVOKABLE void remove(const QString& entryId);
    // Opens a planned recipe; an entry of an unknown recipe does nothing.
    Q_INVOKABLE void open(const QString& recipeId);

signals:
    void dayChanged();

private:
    QCoro::Task<void> plan();
    QCoro::Task<void> finishRemove(QString entryId, QCoro::Task<void> change);

    MealPlanScreen& screen_;
    QDateTime day_;
    MealPlanModel meals_;
    bool picking_ = false;
    QSet<QString> removing_;
};

// One week of the family's meal plan, Monday to Sunday, and the button that puts the week's
// ingredients on the shopping list.
class MealPlanScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    // "03.06. – 09.06."
    Q_PROPERTY(QString weekRange READ weekRange NOTIFY weekChanged)
    // Seven DayCards, Monday first.
    Q_PROPERTY(QList<QObject*> days READ days CONSTANT)
    // The shown week's entries in day order; loading and errorText are the meal plan's.
    Q_PROPERTY(MealPlanModel* week READ week CONSTANT)

public:
    static constexpr auto view = "features/meal_plan/MealPlanView.qml";

    explicit MealPlanScreen(ScreenContext context, QObject* parent = nullptr);
    ~MealPlanScreen() override;

    const QDateTime& weekStart() const { return weekStart_; }
    QString weekRange() const;
    QList<QObject*> days() const;
    MealPlanModel* week() { return &week_; }
    // The family's recipes as last known (also while they reload or after an error).
    const QList<Recipe>& recipes() const { return recipes_; }
    const RecipeMap& recipeById() const { return recipeById_; }

    Q_INVOKABLE void previousWeek();
    Q_INVOKABLE void nextWeek();
    // Sends the ingredients of every recipe planned in the shown week to the shopping list, in
    // one request: all of them or, on a failure, none. Ignored while it runs.
    Q_INVOKABLE void generateShoppingList();
    // Fetches the meal plan again after a failed load.
    Q_INVOKABLE void retry();

    // For the day cards.
    using Screen::container;
    using Screen::push;
    using Screen::ui;

signals:
    void weekChanged();

private:
    void showWeek();
    QCoro::Task<void> generate(QList<SourcedIngredient> rows);

    QDateTime weekStart_;
    state::AsyncValue<QList<MealPlanEntry>> entries_ =
        state::AsyncValue<QList<MealPlanEntry>>::loading();
    QList<Recipe> recipes_;
    RecipeMap recipeById_;
    MealPlanModel week_;
    QList<DayCard*> days_;
    FamilyListFollower<MealPlanEntry> plan_;
    state::ProviderSubscription recipeList_;
};

} // namespace zestrel
