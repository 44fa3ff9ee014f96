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

bool sameId(const Recipe& a, const Recipe& b) {
    return a.sharesFieldsWith(b) || a.id() == b.id();
}

QVariant optionalNumber(const std::optional<qint64>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace

RecipeListModel::RecipeListModel(QString familyId, QObject* parent)
    : QAbstractListModel(parent)
    , familyId_(std::move(familyId)) {}

bool RecipeListModel::sameContent(const Recipe& a, const Recipe& b) {
    if (a.sharesFieldsWith(b))
        return true;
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
    if (!distinct_)
        reset(std::move(recipes)); // no difference to speak of from a list with an id twice
    else if (!takeChanges(recipes) && !applyInOrder(recipes))
        applyWithMoves(std::move(recipes));
    if (count() != before)
        emit countChanged();
}

void RecipeListModel::reset(QList<Recipe> recipes) {
    QSet<QStringView> ids;
    ids.reserve(recipes.size());
    for (const Recipe& recipe : std::as_const(recipes))
        ids.insert(recipe.id());
    beginResetModel();
    distinct_ = ids.size() == recipes.size();
    recipes_ = std::move(recipes);
    endResetModel();
}

bool RecipeListModel::takeChanges(const QList<Recipe>& next) {
    // The common emission: the same recipes in the same order, at most a few of them edited.
    if (next.size() != recipes_.size())
        return false;
    for (qsizetype i = 0; i < next.size(); ++i)
        if (!sameId(recipes_[i], next[i]))
            return false;
    const QList<Recipe> old = std::exchange(recipes_, next);
    for (qsizetype i = 0; i < next.size();) {
        if (sameContent(old[i], next[i])) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < next.size() && !sameContent(old[end], next[end]))
            ++end;
        emit dataChanged(index(int(i)), index(int(end - 1)));
        i = end;
    }
    return true;
}

bool RecipeListModel::applyInOrder(const QList<Recipe>& next) {
    QList<bool> kept(recipes_.size(), false);
    QList<bool> added(next.size(), false);
    // A narrower search (a longer search text): the new list is part of the rows, in their
    // order. Every id stands once in the rows, so the first match is the only one.
    qsizetype r = 0;
    qsizetype matched = 0;
    for (const Recipe& recipe : next) {
        while (r < recipes_.size() && !sameId(recipes_[r], recipe))
            ++r;
        if (r == recipes_.size())
            break;
        kept[r++] = true;
        ++matched;
    }
    if (matched == next.size()) {
        merge(next, kept, added);
        return true;
    }

    // Otherwise by lookup: fine as long as the rows that stay keep their order.
    QHash<QStringView, qsizetype> position;
    position.reserve(next.size());
    for (qsizetype j = 0; j < next.size(); ++j)
        position.insert(next[j].id(), j);
    if (position.size() != next.size())
        return false; // an id twice: taken as it is
    added.fill(true);
    qsizetype last = -1;
    for (qsizetype i = 0; i < recipes_.size(); ++i) {
        const qsizetype at = position.value(recipes_[i].id(), -1);
        kept[i] = at >= 0;
        if (at < 0)
            continue;
        if (at < last)
            return false; // a row moves
        last = at;
        added[at] = false;
    }
    merge(next, kept, added);
    return true;
}

void RecipeListModel::applyWithMoves(QList<Recipe> next) {
    QSet<QStringView> ids;
    ids.reserve(next.size());
    for (const Recipe& recipe : std::as_const(next))
        ids.insert(recipe.id());
    if (ids.size() != next.size()) {
        reset(std::move(next));
        return;
    }
    // The rows that go, then the moves among those that stay, then the new ones and changes.
    QList<bool> kept(recipes_.size());
    QList<Recipe> staying;
    for (qsizetype i = 0; i < recipes_.size(); ++i) {
        kept[i] = ids.contains(recipes_[i].id());
        if (kept[i])
            staying.append(recipes_[i]);
    }
    merge(staying, kept, QList<bool>(staying.size(), false));
    moveKept(next);
    QSet<QStringView> held;
    held.reserve(recipes_.size());
    for (const Recipe& recipe : std::as_const(recipes_))
        held.insert(recipe.id());
    QList<bool> added(next.size());
    for (qsizetype j = 0; j < next.size(); ++j)
        added[j] = !held.contains(next[j].id());
    merge(next, QList<bool>(recipes_.size(), true), added);
}

void RecipeListModel::merge(const QList<Recipe>& next, const QList<bool>& kept,
                            const QList<bool>& added) {
    // Front to back: the rows before the current position are final (recipes_), those from it
    // on are still the old ones (pending_). Each signal then touches only the current position.
    pending_ = std::exchange(recipes_, {});
    pendingFrom_ = 0;
    recipes_.reserve(next.size());
    qsizetype j = 0;
    qsizetype changedFrom = -1; // the first row of a run of changed rows
    const auto endChangedRun = [&] {
        if (changedFrom < 0)
            return;
        emit dataChanged(index(int(changedFrom)), index(int(recipes_.size() - 1)));
        changedFrom = -1;
    };
    while (pendingFrom_ < pending_.size() || j < next.size()) {
        const qsizetype at = recipes_.size();
        if (pendingFrom_ < pending_.size() && !kept[pendingFrom_]) {
            qsizetype end = pendingFrom_ + 1;
            while (end < pending_.size() && !kept[end])
                ++end;
            // A run of changed rows just before stays where it is.
            beginRemoveRows({}, int(at), int(at + end - pendingFrom_ - 1));
            pendingFrom_ = end;
            endRemoveRows();
        } else if (j < next.size() && added[j]) {
            endChangedRun();
            qsizetype end = j + 1;
            while (end < next.size() && added[end])
                ++end;
            beginInsertRows({}, int(at), int(at + end - j - 1));
            recipes_.append(next.sliced(j, end - j));
            endInsertRows();
            j = end;
        } else {
            Q_ASSERT(pendingFrom_ < pending_.size() && j < next.size() &&
                     sameId(pending_[pendingFrom_], next[j]));
            const bool same = sameContent(pending_[pendingFrom_], next[j]);
            recipes_.append(next[j]);
            ++pendingFrom_;
            ++j;
            if (same)
                endChangedRun();
            else if (changedFrom < 0)
                changedFrom = at;
        }
    }
    endChangedRun();
    pending_.clear();
    pendingFrom_ = 0;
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

int RecipeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant RecipeListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Recipe& recipe = rowAt(index.row());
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
    for (qsizetype i = 0; i < count(); ++i) {
        const QString& id = rowAt(i).id();
        if (before.contains(id) != favoriteIds_.contains(id))
            emit dataChanged(index(int(i)), index(int(i)), {FavoriteRole});
    }
}

} // namespace zestrel
