/*
 * Prints a cached row as a single line of text for debug output. Optional columns first go through
 * a helper that turns them into strings, so that text and number columns share one path and an
 * empty one still shows up.
 */
#include "data/local/cached_recipe.h"

#include <type_traits>

namespace zestrel {

namespace {

template <typename T> QString textOf(const std::optional<T>& value) {
    if (!value)
        return QStringLiteral("null");
    // Decided at compile time, because QString::number has no overload for a QString.
    if constexpr (std::is_same_v<T, QString>)
        return *value;
    else
        return QString::number(*value);
}

} // namespace

QDebug operator<<(QDebug debug, const CachedRecipe& row) {
    // Puts the caller's stream settings back on return; without it the nospace() below would carry
    // over to whatever is printed next.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "CachedRecipe(id: " << row.id << ", familyId: " << row.familyId
                    << ", title: " << row.title << ", ingredientsJson: " << row.ingredientsJson
                    << ", stepsJson: " << row.stepsJson << ", photoPath: " << textOf(row.photoPath)
                    << ", photoLocalCachePath: " << textOf(row.photoLocalCachePath)
                    << ", categoriesJson: " << row.categoriesJson << ", servings: " << row.servings
                    << ", caloriesKcal: " << textOf(row.caloriesKcal)
                    << ", proteinG: " << textOf(row.proteinG) << ", carbsG: " << textOf(row.carbsG)
                    << ", fatG: " << textOf(row.fatG)
                    << ", prepTimeMinutes: " << textOf(row.prepTimeMinutes)
                    << ", createdBy: " << textOf(row.createdBy)
                    << ", createdAt: " << row.createdAt.toSecsSinceEpoch()
                    << ", updatedAt: " << row.updatedAt.toSecsSinceEpoch() << ")";
    return debug;
}

} // namespace zestrel
