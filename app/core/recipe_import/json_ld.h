#pragma once

#include "core/recipe_import/html_document.h"
#include "data/models/json.h"

#include <optional>

namespace zestrel::recipe_import {

// The recipe object of the first <script type="application/ld+json"> that holds one, in
// document order. Scripts that are empty, not JSON or nested deeper than any real page are
// skipped.
std::optional<Json> jsonLdRecipe(const HtmlDocument& document);

} // namespace zestrel::recipe_import
