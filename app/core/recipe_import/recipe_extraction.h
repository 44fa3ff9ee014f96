#pragma once

#include "data/models/ingredient.h"
#include "data/models/json.h"

#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

namespace zestrel {

// What a page's recipe object gives for a draft recipe.
struct ExtractedRecipe {
    QString title;
    QList<Ingredient> ingredients;
    QStringList steps;
    qint64 servings = 4;
    // As the page writes it: not trimmed, possibly relative.
    std::optional<QString> imageUrl;
    QStringList categories;
};

// A schema.org recipe object (JSON-LD, or microdata read into the same shape) as a draft.
ExtractedRecipe extractRecipe(const Json& recipe);

// The first object whose "@type" is "Recipe" or a list holding it, looking into lists and
// "@graph" lists; null when there is none.
const Json* findRecipeObject(const Json& value);

// A text trimmed (empty stays empty), or that of a non-empty list's first element.
std::optional<QString> asString(const Json& value);
// A list's elements as texts, or a text's lines; trimmed, empty ones dropped.
QStringList asStringList(const Json& value);
// Steps from a text's lines, or from a list of texts, HowToStep and HowToSection objects.
QStringList extractSteps(const Json& value);
QStringList extractStepsFromItem(const Json& item);
// The first run of digits of the yield; 4 when there is none.
qint64 extractServings(const Json& value);
// A text unchanged, a list's first element, or an object's "url"; nothing for anything else,
// also for an object whose "url" is not a text.
std::optional<QString> extractImageUrl(const Json& value);

// "200 g Mehl" gives amount "200g" and name "Mehl"; a line without a leading number, or one
// where nothing follows the number and its unit, is all name.
Ingredient parseIngredientLine(const QString& line);

// The entries of recipeCategories() whose keywords occur anywhere (as plain substrings, so
// "eis" also in "Reis") in the lower-cased title, category and ingredient names, in the order
// of recipeCategories().
QStringList guessCategories(const QStringList& ingredientNames,
                            const std::optional<QString>& recipeCategory, const QString& title);

} // namespace zestrel
