#include "features/recipes/recipe_list_model.h"

#include "features/recipes/recipe_filters.h"

#include <algorithm>
#include <QHash>
#include <utility>

namespace zestrel {

namespace {

bool sameIngredients(const QList<Ingredient>& a, const QList<Ingredient>& b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const Ingredient& x, const Ingredient& y) {
                          return x.name() == y.name() && x.amount() == y.amount();
                      });
}

QVariant optionalNumber(const std::optional<qint64>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace

RecipeListModel::RecipeListModel(QString familyId, QObject* parent)
    : QAbstractListModel(parent)
    , familyId_(std::move(familyId)) {}

bool RecipeListModel::sameContent(const Recipe& a, const Recipe& b) {
    return a.id() == b.id() && a.familyId() == b.familyId() && a.title() == b.title() &&
           sameIngredients(a.ingredients(), b.ingredients()) && a.steps() == b.steps() &&
           a.photoPath() == b.photoPath() && a.categories() == b.categories() &&
           a.servings() == b.servings() && a.caloriesKcal() == b.caloriesKcal() &&
           a.proteinG() == b.proteinG() && a.carbsG() == b.carbsG() && a.fatG() == b.fatG() &&
           a.prepTimeMinutes() == b.prepTimeMinutes() && a.createdBy() == b.createdBy() &&
           a.createdAt() == b.createdAt() && a.updatedAt() == b.updatedAt();
}

void RecipeListModel::setRecipes(QList<Recipe> recipes) {
    const int before = count();
    QSet<QString> ids;
    ids.reserve(recipes.size());
    for (const Recipe& recipe : recipes)
        ids.insert(recipe.id());
    if (ids.size() != recipes.size()) {
        // Not a list of distinct recipes: no difference to speak of.
        beginResetModel();
        recipes_ = std::move(recipes);
        endResetModel();
    } else {
        removeMissing(ids);
        moveKept(recipes);
        insertNew(recipes);
        markChanged(recipes);
    }
    if (count() != before)
        emit countChanged();
}

void RecipeListModel::removeMissing(const QSet<QString>& kept) {
    // From the end, one signal per run of neighbouring rows.
    for (qsizetype last = recipes_.size() - 1; last >= 0;) {
        if (kept.contains(recipes_[last].id())) {
            --last;
            continue;
        }
        qsizetype first = last;
        while (first > 0 && !kept.contains(recipes_[first - 1].id()))
            --first;
        beginRemoveRows({}, int(first), int(last));
        recipes_.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }
}

void RecipeListModel::moveKept(const QList<Recipe>& next) {
    // Where each row now stands in the new list.
    QHash<QString, qsizetype> nextPosition;
    nextPosition.reserve(next.size());
    for (qsizetype i = 0; i < next.size(); ++i)
        nextPosition.insert(next[i].id(), i);
    QList<qsizetype> ranks;
    ranks.reserve(recipes_.size());
    for (const Recipe& recipe : std::as_const(recipes_))
        ranks.append(nextPosition.value(recipe.id()));

    // The longest run of rows already in the new order stays; each other row moves once.
    const QSet<QString> staying = [&] {
        QList<qsizetype> tails; // per run length: index of the smallest last rank
        QList<qsizetype> previous(ranks.size(), -1);
        for (qsizetype i = 0; i < ranks.size(); ++i) {
            const auto at = std::lower_bound(
                tails.begin(), tails.end(), ranks[i],
                [&](qsizetype tail, qsizetype rank) { return ranks[tail] < rank; });
            if (at != tails.begin())
                previous[i] = *(at - 1);
            if (at == tails.end())
                tails.append(i);
            else
                *at = i;
        }
        QSet<QString> ids;
        for (qsizetype i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous[i])
            ids.insert(recipes_[i].id());
        return ids;
    }();
    if (staying.size() == recipes_.size())
        return;

    const auto positionOf = [this](const QString& id) {
        for (qsizetype i = 0; i < recipes_.size(); ++i)
            if (recipes_[i].id() == id)
                return i;
        return qsizetype(-1);
    };
    // In the new order, each moving row goes right behind the kept row before it, which is in
    // its final place already (staying, or moved before).
    const QString* before = nullptr;
    for (const Recipe& recipe : next) {
        const qsizetype from = positionOf(recipe.id());
        if (from < 0)
            continue; // new, inserted afterwards
        if (!staying.contains(recipe.id())) {
            const qsizetype to = before ? positionOf(*before) + 1 : 0;
            if (to != from && to != from + 1) {
                beginMoveRows({}, int(from), int(from), {}, int(to));
                recipes_.move(from, from < to ? to - 1 : to);
                endMoveRows();
            }
        }
        before = &recipe.id();
    }
}

void RecipeListModel::insertNew(const QList<Recipe>& next) {
    // Every row now is in the new order; what is missing in between is new.
    for (qsizetype i = 0; i < next.size();) {
        if (i < recipes_.size() && recipes_[i].id() == next[i].id()) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < next.size() && (i >= recipes_.size() || recipes_[i].id() != next[end].id()))
            ++end;
        beginInsertRows({}, int(i), int(end - 1));
        recipes_.insert(i, end - i, next[i]);
        for (qsizetype k = i + 1; k < end; ++k)
            recipes_[k] = next[k];
        endInsertRows();
        i = end;
    }
}

void RecipeListModel::markChanged(const QList<Recipe>& next) {
    // One signal per run of neighbouring changed rows.
    for (qsizetype i = 0; i < next.size();) {
        if (sameContent(recipes_[i], next[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < next.size() && !sameContent(recipes_[end], next[end])) {
            recipes_[end] = next[end];
            ++end;
        }
        emit dataChanged(index(int(i)), index(int(end - 1)));
        i = end;
    }
}

int RecipeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant RecipeListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Recipe& recipe = recipes_[index.row()];
    switch (role) {
    case RecipeIdRole:
        return recipe.id();
    case Qt::DisplayRole:
    case TitleRole:
        return recipe.title();
    case PhotoPathRole:
        return recipe.photoPath() ? QVariant(*recipe.photoPath()) : QVariant();
    case CategoriesRole:
        return recipe.categories();
    case IngredientCountRole:
        return int(recipe.ingredients().size());
    case StepCountRole:
        return int(recipe.steps().size());
    case ServingsRole:
        return QVariant::fromValue(recipe.servings());
    case PrepTimeMinutesRole:
        return optionalNumber(recipe.prepTimeMinutes());
    case CaloriesKcalRole:
        return optionalNumber(recipe.caloriesKcal());
    case SubtitleRole:
        return recipeSubtitle(recipe);
    case AvatarRole:
        return avatarLetter(recipe.title());
    case FavoriteRole:
        return favoriteIds_.contains(recipe.id());
    default:
        return {};
    }
}

QHash<int, QByteArray> RecipeListModel::roleNames() const {
    return {{RecipeIdRole, "recipeId"},
            {TitleRole, "title"},
            {PhotoPathRole, "photoPath"},
            {CategoriesRole, "categories"},
            {IngredientCountRole, "ingredientCount"},
            {StepCountRole, "stepCount"},
            {ServingsRole, "servings"},
            {PrepTimeMinutesRole, "prepTimeMinutes"},
            {CaloriesKcalRole, "caloriesKcal"},
            {SubtitleRole, "subtitle"},
            {AvatarRole, "avatarLetter"},
            {FavoriteRole, "favorite"}};
}

void RecipeListModel::setFavoriteIds(QSet<QString> ids) {
    if (ids == favoriteIds_)
        return;
    const QSet<QString> before = std::exchange(favoriteIds_, std::move(ids));
    for (qsizetype i = 0; i < recipes_.size(); ++i) {
        const QString& id = recipes_[i].id();
        if (before.contains(id) != favoriteIds_.contains(id))
            emit dataChanged(index(int(i)), index(int(i)), {FavoriteRole});
    }
}

} // namespace zestrel
