#include "features/recipes/recipe_filters.h"

#include "core/recipe_providers.h"

#include <QRandomGenerator>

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

RecipeSearchIndex::RecipeSearchIndex(QList<Recipe> recipes)
    : recipes_(std::move(recipes)) {
    titles_.reserve(recipes_.size());
    ingredientNames_.reserve(recipes_.size());
    for (const Recipe& recipe : std::as_const(recipes_)) {
        titles_.append(recipe.title().toLower());
        QStringList names;
        names.reserve(recipe.ingredients().size());
        for (const Ingredient& ingredient : recipe.ingredients())
            names.append(ingredient.name().toLower());
        ingredientNames_.append(std::move(names));
    }
}

bool RecipeSearchIndex::matches(qsizetype row, const QString& query) const {
    if (titles_[row].contains(query))
        return true;
    for (const QString& name : ingredientNames_[row])
        if (name.contains(query))
            return true;
    return false;
}

QList<Recipe> filterRecipes(const RecipeSearchIndex& index, const RecipeFilter& filter,
                            const QSet<QString>& favorites) {
    const QString query = filter.search.trimmed().toLower();
    const QList<Recipe>& recipes = index.recipes();
    QList<Recipe> kept;
    for (qsizetype row = 0; row < recipes.size(); ++row) {
        const Recipe& recipe = recipes[row];
        if (filter.category && !recipe.categories().contains(*filter.category))
            continue;
        if (filter.onlyFavorites && !favorites.contains(recipe.id()))
            continue;
        if (!query.isEmpty() && !index.matches(row, query))
            continue;
        kept.append(recipe);
    }
    return kept;
}

const state::Provider<AsyncValue<std::shared_ptr<const RecipeSearchIndex>>>
    recipeSearchIndexProvider{"recipeSearchIndexProvider",
                              [](state::Ref ref) {
                                  using Index = std::shared_ptr<const RecipeSearchIndex>;
                                  const AsyncValue<QList<Recipe>> list =
                                      ref.watch(recipeListProvider);
                                  AsyncValue<Index> out = AsyncValue<Index>::loading();
                                  if (list.hasValue())
                                      out = AsyncValue<Index>::data(
                                          std::make_shared<const RecipeSearchIndex>(list.value()));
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
    const qsizetype length = title.size() > 1 && title[0].isHighSurrogate() ? 2 : 1;
    return title.left(length).toUpper();
}

std::optional<Recipe> pickRandomRecipe(const QList<Recipe>& recipes, const QString& choice,
                                       const std::function<qsizetype(qsizetype)>& below) {
    QList<Recipe> candidates;
    for (const Recipe& recipe : recipes)
        if (choice == allCategoriesChoice || recipe.categories().contains(choice))
            candidates.append(recipe);
    if (candidates.isEmpty())
        return std::nullopt;
    const qsizetype at =
        below ? below(candidates.size())
              : qsizetype(QRandomGenerator::global()->bounded(quint64(candidates.size())));
    return candidates[at];
}

} // namespace zestrel
