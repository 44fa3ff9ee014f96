// Writes the samples of what the app makes of a family's recipes: the recipe book as the
// settings screen exports it (rezepte.pdf, through buildRecipesPdf) and the picture the share
// action hands to the system (rezept-teilen.png, through shareRecipeAsImage, in the shell's
// window): zestrel_samples <output folder>. The recipes are the fixture family's, read as backend
// rows; no backend is needed.

#include "core/pdf_export/recipe_book_pdf.h"
#include "features/share_image/share_recipe_image.h"
#include "fixture_family.h"
#include "folder_tool.h"
#include "services/share.h"
#include "shell_window.h"
#include "support/await_task.h"

#include <cstdio>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <stdexcept>

using namespace zestrel;

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    std::printf("%s\n", qPrintable(path));
}

void writeRecipeBook(const fixture::FixtureFamily& family, const QDir& out) {
    QList<Recipe> recipes;
    for (const fixture::FixtureRecipe& entry : family.recipes)
        recipes.append(entry.recipe);
    write(out.filePath(QStringLiteral("rezepte.pdf")), buildRecipesPdf(recipes));
}

// The first recipe with a photo and steps, shared with its steps.
void writeShareImage(const fixture::FixtureFamily& family, const QDir& out) {
    const auto shared = std::find_if(family.recipes.begin(), family.recipes.end(), [](auto& e) {
        return e.photo && !e.recipe.steps().isEmpty();
    });
    if (shared == family.recipes.end())
        throw std::runtime_error("the fixture family has no recipe with photo and steps");
    testing::ShellWindow shell;
    if (!shell.loaded() || !QTest::qWaitForWindowExposed(shell.view()))
        throw std::runtime_error("the shell's window did not show");
    QTemporaryDir directory;
    services::RecordingShare share;
    const auto path = testing::awaitTask(shareRecipeAsImage(
        shell.view()->rootObject(), shared->recipe, true, fixture::paintedPhoto(*shared->photo),
        {&share, directory.path(), [] { return qint64(1718000000000); }}));
    QFile image(path.value_or(QString()));
    if (!path || !image.open(QIODevice::ReadOnly))
        throw std::runtime_error("the share image was not written");
    write(out.filePath(QStringLiteral("rezept-teilen.png")), image.readAll());
}

} // namespace

int main(int argc, char** argv) {
    return testing::runFolderTool(argc, argv, "samples", [](const QDir& out) {
        QStandardPaths::setTestModeEnabled(true);
        const fixture::FixtureFamily family = fixture::loadFixtureFamily();
        writeRecipeBook(family, out);
        writeShareImage(family, out);
    });
}
