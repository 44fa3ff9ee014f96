#pragma once

#include "core/diff_list_model.h"
#include "data/models/recipe.h"

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

class UiService;

// Recipes to choose from, by title.
class RecipeChoiceModel final : public DiffListModel<Recipe> {
    Q_OBJECT

public:
    enum Role { RecipeIdRole = Qt::UserRole + 1, TitleRole };
    Q_ENUM(Role)

    using DiffListModel::DiffListModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    bool sameContent(const Recipe& a, const Recipe& b) const override;
};

// The recipes whose title contains `search`, ignoring case, in list order; all for an empty
// search. The search is used as typed, blanks included.
QList<Recipe> matchingRecipes(const QList<Recipe>& recipes, const QString& search);

// The sheet in which a day card's plus button asks for a recipe: a search field over the
// family's recipes, filtered on every keystroke.
class RecipePickerSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("shown by pickRecipe")
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(RecipeChoiceModel* matches READ matches CONSTANT)

public:
    static constexpr auto view = "features/meal_plan/RecipePickerSheetView.qml";

    explicit RecipePickerSheet(QList<Recipe> recipes, QObject* parent = nullptr);

    // Shows the sheet; the chosen recipe, or nothing when it was dismissed.
    static QCoro::Task<std::optional<Recipe>> pickRecipe(std::shared_ptr<UiService> ui,
                                                         QList<Recipe> recipes);

    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    RecipeChoiceModel* matches() { return &matches_; }
    const std::optional<Recipe>& chosen() const { return chosen_; }

    // Closes the sheet with that recipe.
    Q_INVOKABLE void choose(const QString& recipeId);

signals:
    void searchTextChanged();

private:
    std::weak_ptr<UiService> ui_;
    QList<Recipe> recipes_;
    QString searchText_;
    RecipeChoiceModel matches_;
    std::optional<Recipe> chosen_;
};

} // namespace zestrel
