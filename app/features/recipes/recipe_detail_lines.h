#pragma once

#include "data/models/recipe.h"

#include <QString>
#include <QStringList>

namespace zestrel {

// effective ÷ stored servings; exactly 1 when the recipe is written for 0 servings.
double servingsFactor(qint64 storedServings, qint64 effectiveServings);
// A stored nutrition value times the factor, rounded half away from zero.
qint64 scaleNutrient(qint64 value, double factor);
// "• 300 g Mehl": the amount scaled, the whole line trimmed.
QString ingredientLine(const Ingredient& ingredient, double factor);
// "Nährwerte (4 Portionen)", "Nährwerte (1 Portion)".
QString nutritionHeading(qint64 effectiveServings);
// One line per stored value: kcal, protein, carbohydrates, fat; none without values.
QStringList nutritionLines(const Recipe& recipe, double factor);

} // namespace zestrel
