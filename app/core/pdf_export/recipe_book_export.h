#pragma once

#include "core/pdf_export/recipe_book_pdf.h"
#include "core/ui_service.h"
#include "data/models/recipe.h"
#include "services/file_chooser.h"

#include <functional>
#include <optional>
#include <QCoroTask>
#include <QList>
#include <QString>

namespace zestrel {

// Where the book's recipes come from.
struct RecipeBookSources {
    // All recipes of a family, read from the backend.
    std::function<QCoro::Task<QList<Recipe>>(QString familyId)> fetchRecipes;
    // The same from the local cache, for when the backend cannot be reached; may be empty.
    std::function<QCoro::Task<QList<Recipe>>(QString familyId)> cachedRecipes;
};

// What the export works with. The UI service and the chooser must outlive the export.
struct RecipeBookExportServices {
    RecipeBookSources sources;
    UiService* ui = nullptr;
    services::FileChooser* chooser = nullptr;
    // Recipes laid out so far, on the GUI thread; may be empty.
    RecipeBookProgress progress;
};

// The family's recipes as a PDF book at a path the user picks, reported through notices:
// nothing without a family; "Keine Rezepte zum Exportieren vorhanden." for a family without
// recipes (and no dialog); the book is laid out off the GUI thread, then the save dialog asks
// for the path, the file is written beside it and renamed over it, and only then
// "PDF gespeichert: <path>" appears. When the backend cannot be reached the book comes from
// the local cache and the notice says so. A cancelled dialog ends it silently; any failure
// shows "Export fehlgeschlagen: <error>".
QCoro::Task<void> exportRecipesAsPdf(std::optional<QString> familyId,
                                     RecipeBookExportServices services);

// The file name the save dialog suggests.
inline constexpr auto recipeBookFileName = "rezepte.pdf";

} // namespace zestrel
