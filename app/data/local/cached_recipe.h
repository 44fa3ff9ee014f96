#pragma once

#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QString>

namespace zestrel {

// One row of the local table "cached_recipes", field by field. The JSON columns are kept as
// their UTF-8 text; the instants are whole seconds, read as local time.
struct CachedRecipe {
    QString id;
    QString familyId;
    QString title;
    QByteArray ingredientsJson;
    QByteArray stepsJson;
    std::optional<QString> photoPath;
    std::optional<QString> photoLocalCachePath;
    QByteArray categoriesJson;
    qint64 servings = 4;
    std::optional<qint64> caloriesKcal;
    std::optional<qint64> proteinG;
    std::optional<qint64> carbsG;
    std::optional<qint64> fatG;
    std::optional<qint64> prepTimeMinutes;
    std::optional<QString> createdBy;
    QDateTime createdAt;
    QDateTime updatedAt;

    friend bool operator==(const CachedRecipe&, const CachedRecipe&) = default;
};

QDebug operator<<(QDebug debug, const CachedRecipe& row);

} // namespace zestrel
