#pragma once

#include "data/models/recipe.h"
#include "state/providers.h"

#include <functional>
#include <memory>
#include <optional>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zestrel {

// The list's filter values. They start over once nobody watches them.
extern const state::StateProvider<QString> searchQueryProvider;
extern const state::StateProvider<std::optional<QString>> categoryFilterProvider;
extern const state::StateProvider<bool> showOnlyFavoritesProvider;

// The active family's recipes with their searchable texts lower-cased once per list, so that
// a keystroke compares and does not convert. The texts stand back to back in one string, so
// that a search runs once over all of them instead of once per text.
class RecipeSearchIndex {
public:
    RecipeSearchIndex() = default;
    explicit RecipeSearchIndex(QList<Recipe> recipes);

    const QList<Recipe>& recipes() const { return recipes_; }
    // Whether the recipe at `row` has `query` (lower-cased, not empty) in its title or in the
    // name of one of its ingredients.
    bool matches(qsizetype row, const QString& query) const;
    // The rows that match `query` (lower-cased, not empty), in order.
    QList<qsizetype> matchingRows(const QString& query) const;

private:
    qsizetype textStart(qsizetype text) const { return text == 0 ? 0 : textEnds_[text - 1]; }

    QList<Recipe> recipes_;
    QString texts_;
    QList<qsizetype> textEnds_;  // per text: where it ends in texts_
    QList<qsizetype> textRow_;   // per text: its recipe's row
    QList<qsizetype> firstText_; // per row: its title's text; one more entry for the end
};

struct RecipeFilter {
    QString search;                  // as typed
    std::optional<QString> category; // none: all
    bool onlyFavorites = false;
};

// The recipes the filter keeps, in the index's order. `favorites`: the last known set, empty
// when none is known.
QList<Recipe> filterRecipes(const RecipeSearchIndex& index, const RecipeFilter& filter,
                            const QSet<QString>& favorites);

// The index of recipeListProvider's current list.
extern const state::Provider<state::AsyncValue<std::shared_ptr<const RecipeSearchIndex>>>
    recipeSearchIndexProvider;

// recipeListProvider filtered by the values above; loading and error pass through.
extern const state::Provider<state::AsyncValue<QList<Recipe>>> filteredRecipeListProvider;

// The text of an empty list: a search, a category or the favourites switch finds nothing, or
// the family has no recipe yet.
QString emptyListText(const RecipeFilter& filter);

// "Hauptgericht, Dessert · 5 Zutaten · 3 Schritte".
QString recipeSubtitle(const Recipe& recipe);
// The first character of the title in upper case, "?" for an empty title.
QString avatarLetter(const QString& title);

// What the random pick's sheet answers for "Alle Kategorien".
inline const QString allCategoriesChoice = QStringLiteral("__all__");

// A recipe chosen uniformly from those of `choice` (a category, or allCategoriesChoice);
// `below(n)` gives a number in [0, n). None when no recipe qualifies.
std::optional<Recipe> pickRandomRecipe(const QList<Recipe>& recipes, const QString& choice,
                                       const std::function<qsizetype(qsizetype)>& below = {});

} // namespace zestrel
