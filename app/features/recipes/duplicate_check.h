#pragma once

#include "data/models/recipe.h"

#include <optional>
#include <QList>
#include <QString>

namespace zestrel {

// Lower-cased, trimmed, stripped of everything but ASCII letters and digits, "_", äöüß and
// whitespace, with whitespace runs collapsed. Trimming comes first, so "Pizza !" keeps a
// trailing space.
QString normalizeTitle(const QString& title);

// The first recipe, in list order, whose normalised title equals that of `title` or shares at
// least 60 % of the two titles' distinct words. Nothing when `title` has no words.
std::optional<Recipe> findSimilarRecipe(const QString& title, const QList<Recipe>& recipes);

} // namespace zestrel
