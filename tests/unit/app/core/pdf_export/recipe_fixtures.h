/*
 * Builds recipes for the PDF tests from a title, and reads titles back for comparison.
 */
#pragma once

#include "data/models/recipe.h"

#include <QStringList>

namespace zestrel::testing {

inline Recipe bookRecipe(const QString& title, Recipe::Fields fields = {}) {
    fields.title = title;
    // A given id is kept; otherwise "Brot" gets "id-Brot", so equal titles share an id.
    if (fields.id.isEmpty())
        fields.id = QStringLiteral("id-") + title;
    fields.familyId = QStringLiteral("family-1");
    return Recipe(std::move(fields));
}

inline QStringList titles(const QList<Recipe>& recipes) {
    QStringList list;
    for (const Recipe& recipe : recipes)
        list.append(recipe.title());
    return list;
}

} // namespace zestrel::testing
