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
    int count() const { return int(recipes_.size()); }
    const QList<Recipe>& recipes() const { return recipes_; }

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
    void removeMissing(const QSet<QString>& kept);
    void moveKept(const QList<Recipe>& next);
    void insertNew(const QList<Recipe>& next);
    void markChanged(const QList<Recipe>& next);

    QString familyId_;
    QList<Recipe> recipes_;
    QSet<QString> favoriteIds_;
};

} // namespace zestrel
