#pragma once

#include "data/models/recipe.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

namespace zestrel {

// The recipes of one family as a list view shows them. Each new list is applied as the
// difference to the last one (rows removed, inserted, moved, changed), never as a reset, so
// that scroll position, focus and an open entry survive a change of another recipe.
class RecipeListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString familyId READ familyId CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        RecipeIdRole = Qt::UserRole + 1,
        TitleRole,
        PhotoPathRole,
        CategoriesRole,
        IngredientCountRole,
        StepCountRole,
        ServingsRole,
        PrepTimeMinutesRole,
        CaloriesKcalRole,
        SubtitleRole,
        AvatarRole,
        FavoriteRole,
    };
    Q_ENUM(Role)

    explicit RecipeListModel(QString familyId, QObject* parent = nullptr);

    const QString& familyId() const { return familyId_; }
    int count() const { return int(recipes_.size() + pending_.size() - pendingFrom_); }
    // The rows; while setRecipes() is signalling a change, only rowAt() is up to date.
    const QList<Recipe>& recipes() const { return recipes_; }
    const Recipe& rowAt(qsizetype row) const {
        return row < recipes_.size() ? recipes_[row]
                                     : pending_[pendingFrom_ + row - recipes_.size()];
    }

    // Takes the family's whole list in its new order; recipes are told apart by id.
    void setRecipes(QList<Recipe> recipes);
    // The signed-in user's favourites; rows whose star changes are reported as changed.
    void setFavoriteIds(QSet<QString> ids);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Whether two records of one recipe show the same.
    static bool sameContent(const Recipe& a, const Recipe& b);

signals:
    void countChanged();

private:
    bool takeChanges(const QList<Recipe>& next);
    bool applyInOrder(const QList<Recipe>& next);
    void applyWithMoves(QList<Recipe> next);
    void merge(const QList<Recipe>& next, const QList<bool>& kept, const QList<bool>& added);
    void moveKept(const QList<Recipe>& next);
    void reset(QList<Recipe> recipes);

    QString familyId_;
    // The rows. While merge() runs, the rows are recipes_ followed by pending_ from
    // pendingFrom_ on: each row is copied once instead of shifting the tail per signal.
    QList<Recipe> recipes_;
    QList<Recipe> pending_;
    qsizetype pendingFrom_ = 0;
    // False after a list with an id twice was taken as it is.
    bool distinct_ = true;
    QSet<QString> favoriteIds_;
};

} // namespace zestrel
