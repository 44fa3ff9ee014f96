/*
 * Narrows the recipe list by search text, category and favourites, and supplies small texts and a
 * random pick for it. The index provider rebuilds the lower-cased search texts when the recipe
 * list changes, and the filtered provider combines that index with the three filter values. A
 * keystroke therefore reruns the filter but not the index. The index joins the texts into one
 * string and uses three tables to lead from a position in it to a text and on to a recipe's row.
 */
#include "features/recipes/recipe_filters.h"

#include "core/recipe_providers.h"

#include <QRandomGenerator>
#include <QStringMatcher>

namespace zestrel {

using state::AsyncValue;
using state::Lifetime;

const state::StateProvider<QString> searchQueryProvider{
    "searchQueryProvider", [](state::Ref) { return QString(); }, Lifetime::AutoDispose};

const state::StateProvider<std::optional<QString>> categoryFilterProvider{
    "categoryFilterProvider", [](state::Ref) { return std::optional<QString>(); },
    Lifetime::AutoDispose};

const state::StateProvider<bool> showOnlyFavoritesProvider{
    "showOnlyFavoritesProvider", [](state::Ref) { return false; }, Lifetime::AutoDispose};

// For "Tee" (Wasser) and "Brot" (Mehl, Salz), texts_ is "teewasserbrotmehlsalz", textEnds_ is 3,
// 9, 13, 17, 21, textRow_ is 0, 0, 1, 1, 1 and firstText_ is 0, 2, 5.
RecipeSearchIndex::RecipeSearchIndex(QList<Recipe> recipes)
    : recipes_(std::move(recipes)) {
    firstText_.reserve(recipes_.size() + 1);
    const auto add = [this](const QString& text, qsizetype row) {
        texts_ += text.toLower();
        // Taken from texts_ after appending, since lower-casing can change the length of a text.
        textEnds_.append(texts_.size());
        textRow_.append(row);
    };
    for (qsizetype row = 0; row < recipes_.size(); ++row) {
        const Recipe& recipe = recipes_[row];
        firstText_.append(textEnds_.size());
        add(recipe.title(), row);
        for (const Ingredient& ingredient : recipe.ingredients())
            add(ingredient.name(), row);
    }
    // Closes the last row, so that firstText_[row + 1] exists for each row.
    firstText_.append(textEnds_.size());
    texts_.squeeze();
}

bool RecipeSearchIndex::matches(qsizetype row, const QString& query) const {
    const QStringView texts(texts_);
    // Each text is searched on its own; a hit that spans two neighbours, such as "rotm" in "brot"
    // and "mehl", does not count.
    for (qsizetype text = firstText_[row]; text < firstText_[row + 1]; ++text)
        if (texts.sliced(textStart(text), textEnds_[text] - textStart(text)).contains(query))
            return true;
    return false;
}

QList<qsizetype> RecipeSearchIndex::matchingRows(const QString& query) const {
    QList<qsizetype> rows;
    const QStringMatcher matcher(query);
    qsizetype text = 0;
    qsizetype from = 0;
    // `from` is the start of `text` at the top of each round, and both only move forward. With the
    // constructor's example, "salz" is found at 17, which leads to text 4 and row 1; "rb" is found
    // at 8 but ends at 10, past the end 9 of "wasser", so the search resumes at 9 with "brot".
    while (text < textEnds_.size()) {
        const qsizetype at = matcher.indexIn(texts_, from);
        if (at < 0)
            break;
        // An end is exclusive, so a hit exactly at an end belongs to a later text. Empty texts are
        // passed over in the same way.
        while (textEnds_[text] <= at)
            ++text;
        if (at + query.size() <= textEnds_[text]) {
            // Found within one text: the row matches; go on with the next row.
            rows.append(textRow_[text]);
            // Skipping the row's remaining texts keeps a row from being listed twice.
            text = firstText_[textRow_[text] + 1];
        } else {
            // Runs into the next text: no later start in this text fits either.
            ++text;
        }
        from = textStart(text);
    }
    return rows;
}

QList<Recipe> filterRecipes(const RecipeSearchIndex& index, const RecipeFilter& filter,
                            const QSet<QString>& favorites) {
    // Brings the query into the form the index requires. A search of blanks alone counts as no
    // search.
    const QString query = filter.search.trimmed().toLower();
    const QList<Recipe>& recipes = index.recipes();
    if (query.isEmpty() && !filter.category && !filter.onlyFavorites)
        return recipes; // shares the list
    const auto keeps = [&](const Recipe& recipe) {
        return (!filter.category || recipe.categories().contains(*filter.category)) &&
               (!filter.onlyFavorites || favorites.contains(recipe.id()));
    };
    QList<Recipe> kept;
    // matchingRows() needs a query that is not empty, so without one the recipes are checked
    // directly.
    if (query.isEmpty()) {
        for (const Recipe& recipe : recipes)
            if (keeps(recipe))
                kept.append(recipe);
        return kept;
    }
    const QList<qsizetype> rows = index.matchingRows(query);
    kept.reserve(rows.size());
    for (qsizetype row : rows)
        if (keeps(recipes[row]))
            kept.append(recipes[row]);
    return kept;
}

const state::Provider<AsyncValue<std::shared_ptr<const RecipeSearchIndex>>>
    recipeSearchIndexProvider{"recipeSearchIndexProvider",
                              [](state::Ref ref) {
                                  using Index = std::shared_ptr<const RecipeSearchIndex>;
                                  const AsyncValue<QList<Recipe>> list =
                                      ref.watch(recipeListProvider);
                                  AsyncValue<Index> out = AsyncValue<Index>::loading();
                                  // Held by a shared pointer, so that copies of the state share
                                  // one index.
                                  if (list.hasValue())
                                      out = AsyncValue<Index>::data(
                                          std::make_shared<const RecipeSearchIndex>(list.value()));
                                  // A settled error replaces the value. During a reload the index
                                  // of the previous list stays usable, marked as reloading.
                                  if (list.hasError() && !list.isLoading())
                                      out = AsyncValue<Index>::error(list.error());
                                  else if (list.isLoading() && list.hasValue())
                                      out = out.asReloading();
                                  return out;
                              },
                              Lifetime::AutoDispose};

const state::Provider<AsyncValue<QList<Recipe>>> filteredRecipeListProvider{
    "filteredRecipeListProvider",
    [](state::Ref ref) {
        const auto index = ref.watch(recipeSearchIndexProvider);
        RecipeFilter filter{.search = ref.watch(searchQueryProvider),
                            .category = ref.watch(categoryFilterProvider),
                            .onlyFavorites = ref.watch(showOnlyFavoritesProvider)};
        QSet<QString> favorites;
        // Watched only while the switch is on, so that otherwise a changed favourite does not
        // recompute the list. As long as the set is unknown, no recipe passes the switch.
        if (filter.onlyFavorites)
            favorites = ref.watch(favoriteIdsProvider).valueOr({});
        if (index.hasError() && !index.isLoading())
            return AsyncValue<QList<Recipe>>::error(index.error());
        if (!index.hasValue())
            return AsyncValue<QList<Recipe>>::loading();
        auto out =
            AsyncValue<QList<Recipe>>::data(filterRecipes(*index.value(), filter, favorites));
        return index.isLoading() ? out.asReloading() : out;
    },
    Lifetime::AutoDispose};

QString emptyListText(const RecipeFilter& filter) {
    if (!filter.search.isEmpty() || filter.category || filter.onlyFavorites)
        return QStringLiteral("Keine Rezepte gefunden.");
    return QStringLiteral("Noch keine Rezepte. Tippe auf + um eins hinzuzufügen.");
}

QString recipeSubtitle(const Recipe& recipe) {
    QString counts = QString::number(recipe.ingredients().size()) + QStringLiteral(" Zutaten · ") +
                     QString::number(recipe.steps().size()) + QStringLiteral(" Schritte");
    if (recipe.categories().isEmpty())
        return counts;
    return recipe.categories().join(QStringLiteral(", ")) + QStringLiteral(" · ") + counts;
}

QString avatarLetter(const QString& title) {
    if (title.isEmpty())
        return QStringLiteral("?");
    // A character outside the Basic Multilingual Plane, such as an emoji, takes two UTF-16 units;
    // taking one would cut it in half.
    const qsizetype length = title.size() > 1 && title[0].isHighSurrogate() ? 2 : 1;
    return title.left(length).toUpper();
}

std::optional<Recipe> pickRandomRecipe(const QList<Recipe>& recipes, const QString& choice,
                                       const std::function<qsizetype(qsizetype)>& below) {
    QList<Recipe> candidates;
    // A recipe enters once, however many categories it has, which keeps the chances equal.
    for (const Recipe& recipe : recipes)
        if (choice == allCategoriesChoice || recipe.categories().contains(choice))
            candidates.append(recipe);
    if (candidates.isEmpty())
        return std::nullopt;
    // The result is used as an index unchecked, so `below` has to stay under the number of
    // candidates. The early return above ensures that this number is at least 1.
    const qsizetype at =
        below ? below(candidates.size())
              : qsizetype(QRandomGenerator::global()->bounded(quint64(candidates.size())));
    return candidates[at];
}

} // namespace zestrel
