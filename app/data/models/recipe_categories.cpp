/*
 * Keeps the fixed category list in one function-local static, built on the first call; callers
 * share it by reference and copy nothing.
 */
#include "data/models/recipe_categories.h"

namespace zestrel {

const QStringList& recipeCategories() {
    static const QStringList categories{
        QStringLiteral("Frühstück"), QStringLiteral("Hauptgericht"), QStringLiteral("Vorspeise"),
        QStringLiteral("Dessert"),   QStringLiteral("Snack"),        QStringLiteral("Getränk"),
        QStringLiteral("Fitness"),   QStringLiteral("Sonstiges"),
    };
    return categories;
}

} // namespace zestrel
