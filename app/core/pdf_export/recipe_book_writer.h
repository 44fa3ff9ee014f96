#pragma once

#include "core/pdf_export/recipe_book_pdf.h"

#include <QtGlobal>

namespace zestrel {

// What the writer module, loaded on the first export, hands over: the book of recipes already in
// its order. Blocks for as long as the layout takes; throws std::runtime_error when cairo fails.
struct RecipeBookWriter {
    QByteArray (*write)(const QList<Recipe>& book, const RecipeBookProgress& progress);
};

// The module's one entry, looked up by name with C linkage.
using RecipeBookWriterEntry = const RecipeBookWriter* (*)();
inline constexpr char recipeBookWriterSymbol[] = "zestrel_recipe_book_writer";

} // namespace zestrel
