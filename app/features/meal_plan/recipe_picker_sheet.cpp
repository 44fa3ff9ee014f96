/*
 * Lets the user search a list of recipes and pick one. pickRecipe shows the sheet and waits;
 * meanwhile setSearchText refills matches_ from the full list in recipes_, and choose records the
 * pick and closes the sheet, which lets pickRecipe return it.
 */
#include "features/meal_plan/recipe_picker_sheet.h"

#include "core/ui_service.h"

namespace zestrel {

QVariant RecipeChoiceModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Recipe& recipe = rowAt(index.row());
    switch (role) {
    case RecipeIdRole:
        return recipe.id();
    case Qt::DisplayRole:
    case TitleRole:
        return recipe.title();
    default:
        return {};
    }
}

QHash<int, QByteArray> RecipeChoiceModel::roleNames() const {
    return {{RecipeIdRole, "recipeId"}, {TitleRole, "title"}};
}

// The title is the only content a row displays, so changes to other recipe fields do not count as
// a difference.
bool RecipeChoiceModel::sameContent(const Recipe& a, const Recipe& b) const {
    return a.title() == b.title();
}

QList<Recipe> matchingRecipes(const QList<Recipe>& recipes, const QString& search) {
    if (search.isEmpty())
        return recipes;
    // Both sides are lower-cased, so "SUPP" finds "Tomatensuppe".
    const QString needle = search.toLower();
    QList<Recipe> out;
    for (const Recipe& recipe : recipes)
        if (recipe.title().toLower().contains(needle))
            out.append(recipe);
    return out;
}

RecipePickerSheet::RecipePickerSheet(QList<Recipe> recipes, QObject* parent)
    : QObject(parent)
    , recipes_(std::move(recipes)) {
    matches_.setState(state::AsyncValue<QList<Recipe>>::data(recipes_));
}

QCoro::Task<std::optional<Recipe>> RecipePickerSheet::pickRecipe(std::shared_ptr<UiService> ui,
                                                                 QList<Recipe> recipes) {
    // The sheet lives in the coroutine frame and so outlasts the wait, during which the view uses
    // it.
    RecipePickerSheet sheet(std::move(recipes));
    sheet.ui_ = ui;
    co_await ui->showSheet(QUrl(QStringLiteral("qrc:/qt/qml/Zestrel/") + QLatin1String(view)),
                           &sheet);
    co_return sheet.chosen_;
}

void RecipePickerSheet::setSearchText(const QString& text) {
    if (searchText_ == text)
        return;
    searchText_ = text;
    // Filters the full list and not the previous matches, so deleting a letter brings recipes
    // back.
    matches_.setRows(matchingRecipes(recipes_, searchText_));
    emit searchTextChanged();
}

void RecipePickerSheet::choose(const QString& recipeId) {
    // The first choice stands; a second tap while the sheet closes is ignored. An unknown id
    // leaves the sheet open.
    if (chosen_)
        return;
    for (const Recipe& recipe : recipes_) {
        if (recipe.id() == recipeId) {
            chosen_ = recipe;
            if (const auto ui = ui_.lock())
                ui->closeSheet();
            return;
        }
    }
}

} // namespace zestrel
