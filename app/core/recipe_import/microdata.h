#pragma once

#include "core/recipe_import/html_document.h"
#include "data/models/json.h"

#include <optional>

namespace zestrel::recipe_import {

// The first schema.org microdata item of a type ending in "/Recipe", as a JSON-LD-like object
// with "@type" "Recipe" and the properties the import reads: name, recipeIngredient,
// ingredients, recipeInstructions, recipeYield, image. Nested items (a HowToStep, an
// ImageObject) become objects of their own.
std::optional<Json> microdataRecipe(const HtmlDocument& document);

} // namespace zestrel::recipe_import
