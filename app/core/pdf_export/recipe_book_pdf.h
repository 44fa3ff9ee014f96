#pragma once

#include "data/models/recipe.h"

#include <functional>
#include <QByteArray>
#include <QList>
#include <QString>

namespace zestrel {

// Recipes laid out so far and how many there are; called on the thread that builds the book.
using RecipeBookProgress = std::function<void(int done, int total)>;

// True when `a` comes before `b` in the book: titles in lower case, compared code point by code
// point (no collation, so "Äpfel" follows every title from a to z).
bool comesBeforeInRecipeBook(const QString& a, const QString& b);

// The recipes in the book's order; the order of titles equal in lower case is not defined.
QList<Recipe> sortedForRecipeBook(QList<Recipe> recipes);

// The family's recipe book: A4 portrait, 2 cm margins, one recipe per fresh page with its title
// as a heading with a rule and as an outline entry, then categories, servings and time,
// nutrition, ingredients and numbered steps. Leaves `recipes` as it is. Blocks for as long as
// the layout takes: call it off the GUI thread. Throws std::runtime_error when cairo fails.
QByteArray buildRecipesPdf(const QList<Recipe>& recipes, const RecipeBookProgress& progress = {});

} // namespace zestrel
