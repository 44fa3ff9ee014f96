/*
 * Builds the ingredient and nutrition texts of a recipe for a chosen number of servings. The
 * factor from servingsFactor is meant for both ingredientLine and nutritionLines.
 */
#include "features/recipes/recipe_detail_lines.h"

#include "features/recipes/ingredient_scaling.h"

#include <cmath>

namespace zestrel {

double servingsFactor(qint64 storedServings, qint64 effectiveServings) {
    // Avoids a division by zero by leaving the amounts unscaled.
    if (storedServings == 0)
        return 1.0;
    // Converted first, as integer division would cut 6 / 4 to 1 instead of 1.5.
    return double(effectiveServings) / double(storedServings);
}

qint64 scaleNutrient(qint64 value, double factor) {
    // Halves round away from zero: 25 times 1.5 is 37.5 and gives 38.
    return qint64(std::round(double(value) * factor));
}

QString ingredientLine(const Ingredient& ingredient, double factor) {
    return (QStringLiteral("• ") + scaleAmount(ingredient.amount(), factor) + QLatin1Char(' ') +
            ingredient.name())
        .trimmed();
}

QString nutritionHeading(qint64 effectiveServings) {
    return QStringLiteral("Nährwerte (") + QString::number(effectiveServings) +
           QStringLiteral(" Portion") +
           (effectiveServings == 1 ? QString() : QStringLiteral("en")) + QLatin1Char(')');
}

QStringList nutritionLines(const Recipe& recipe, double factor) {
    QStringList lines;
    const auto add = [&](const std::optional<qint64>& value, const char* unit) {
        // A missing value gives no line, while a stored 0 does.
        if (value)
            lines << QString::number(scaleNutrient(*value, factor)) + QString::fromUtf8(unit);
    };
    add(recipe.caloriesKcal(), " kcal");
    add(recipe.proteinG(), " g Eiweiß");
    add(recipe.carbsG(), " g Kohlenhydrate");
    add(recipe.fatG(), " g Fett");
    return lines;
}

} // namespace zestrel
