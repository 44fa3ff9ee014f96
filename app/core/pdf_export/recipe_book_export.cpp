/*
 * Runs the PDF export as one coroutine: load the recipes, lay them out on a pool thread, ask for a
 * path, write the file on a pool thread and report. A step starts only after the previous one has
 * finished, and their std::exceptions meet in the single handler of exportRecipesAsPdf.
 * Recipes::fromCache carries the origin of the recipes from loading to the final notice.
 */
#include "core/pdf_export/recipe_book_export.h"

#include "core/error_text.h"
#include "core/pdf_export/off_thread.h"
#include "core/pdf_export/replace_file.h"
#include "supabase/http_client.h"

#include <exception>
#include <QObject>

namespace zestrel {

namespace {

const char offlineNote[] =
    " (ohne Verbindung zum Server: aus den auf diesem Gerät gespeicherten Rezepten)";

struct Recipes {
    QList<Recipe> list;
    bool fromCache = false;
};

// Every awaited task is named first: g++ 12 destroys temporaries of a co_await expression twice
// when the awaited task throws.
QCoro::Task<Recipes> loadRecipes(QString familyId, RecipeBookSources sources) {
    std::exception_ptr unreachable;
    try {
        auto fetched = sources.fetchRecipes(familyId);
        QList<Recipe> list = co_await std::move(fetched);
        co_return Recipes{std::move(list), false};
    } catch (const supabase::NetworkError&) {
        // Without a cache the network error itself goes to the caller. Other kinds of failure
        // never get here, so a refusal by the server is not covered up by cached recipes.
        if (!sources.cachedRecipes)
            throw;
        // co_await is not allowed inside a catch handler, so the error is kept and the cache is
        // read after the block.
        unreachable = std::current_exception();
    }
    try {
        auto cached = sources.cachedRecipes(familyId);
        QList<Recipe> list = co_await std::move(cached);
        co_return Recipes{std::move(list), true};
    } catch (...) {
        // The cache was the way out; its own failure would hide why it was needed.
        std::rethrow_exception(unreachable);
    }
}

QCoro::Task<QByteArray> buildOffThread(QList<Recipe> recipes, RecipeBookProgress progress) {
    // Progress reports are posted to this object on the GUI thread; those still queued when it
    // goes are dropped with it.
    QObject receiver;
    // Stays empty when no progress is wanted, and buildRecipesPdf then skips its calls. Otherwise
    // it refers to receiver, which lives in this coroutine's frame until the build has ended.
    RecipeBookProgress report;
    if (progress)
        report = [&receiver, progress](int done, int total) {
            QMetaObject::invokeMethod(
                &receiver, [progress, done, total] { progress(done, total); },
                Qt::QueuedConnection);
        };
    auto build = [recipes, report] { return buildRecipesPdf(recipes, report); };
    auto built = offThread(std::move(build));
    co_return co_await std::move(built);
}

services::SaveFileRequest recipeBookSaveRequest() {
    return {QString::fromLatin1(recipeBookFileName),
            {{QStringLiteral("PDF-Dokument"), {QStringLiteral("pdf")}}}};
}

} // namespace

QCoro::Task<void> exportRecipesAsPdf(std::optional<QString> familyId,
                                     RecipeBookExportServices services) {
    if (!familyId)
        co_return;
    UiService& ui = *services.ui;
    try {
        auto loading = loadRecipes(*familyId, services.sources);
        const Recipes recipes = co_await std::move(loading);
        if (recipes.list.isEmpty()) {
            ui.showNotice(QStringLiteral("Keine Rezepte zum Exportieren vorhanden."));
            co_return;
        }
        auto building = buildOffThread(recipes.list, services.progress);
        const QByteArray document = co_await std::move(building);
        auto choosing = services.chooser->chooseSaveFile(recipeBookSaveRequest());
        const std::optional<QString> path = co_await std::move(choosing);
        if (!path)
            co_return;
        // The closure holds its own copies of path and document because it runs on another thread.
        auto write = [target = *path, document] { replaceFile(target, document); };
        auto writing = offThread(std::move(write));
        co_await std::move(writing);
        QString notice = QStringLiteral("PDF gespeichert: ") + *path;
        if (recipes.fromCache)
            notice += QString::fromUtf8(offlineNote);
        ui.showNotice(notice);
    } catch (const std::exception& error) {
        ui.showNotice(QStringLiteral("Export fehlgeschlagen: ") + errorText(error));
    }
}

} // namespace zestrel
