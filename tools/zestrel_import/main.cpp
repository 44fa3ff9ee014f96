// zestrel-import URL-or-FILE…: reads the recipe of each web page or saved HTML file exactly as
// the app's import does and prints each draft as one line of JSON; failures go to the error
// output with the app's German message. For scripts, bulk imports and bug reports.

#include "core/error_text.h"
#include "core/recipe_import/recipe_import.h"
#include "web/network_web_client.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

using namespace zestrel;

namespace {

RecipeImportResult importFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw RecipeImportException(QStringLiteral("Datei konnte nicht gelesen werden: ") +
                                    file.errorString());
    if (file.size() > maxRecipePageBytes)
        throw RecipeImportException(
            QStringLiteral("Die Seite ist größer als 10 MB und wurde nicht geladen."));
    return importRecipeFromPage(file.readAll(), {},
                                QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), {});
}

QCoro::Task<int> importAll(QStringList inputs) {
    const auto web = std::make_shared<web::NetworkWebClient>();
    int failures = 0;
    for (const QString& input : inputs) {
        try {
            std::optional<RecipeImportResult> result;
            if (QFileInfo(input).isFile())
                result = importFile(input);
            else
                result = co_await importRecipeFromUrl(web, input, {});
            Json line = Json::object();
            line["source"] = input.toStdString();
            line.update(recipeImportJson(*result));
            std::fputs((line.dump() + '\n').c_str(), stdout);
            std::fflush(stdout);
        } catch (const std::exception& error) {
            ++failures;
            std::fprintf(stderr, "%s: %s\n", qPrintable(input), qPrintable(errorText(error)));
        }
    }
    co_return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList inputs = application.arguments().mid(1);
    if (inputs.isEmpty() || inputs.contains(QStringLiteral("--help")) ||
        inputs.contains(QStringLiteral("-h"))) {
        std::fputs("usage: zestrel-import URL-or-FILE...\n"
                   "Prints the recipe of each page as one JSON line (source, title, ingredients,\n"
                   "steps, servings, categories, image); errors go to stderr. Exit status 1 when\n"
                   "any import failed.\n",
                   inputs.isEmpty() ? stderr : stdout);
        return inputs.isEmpty() ? 2 : 0;
    }
    // Started from the event loop, so that it can end it even when nothing waits.
    QTimer::singleShot(0, &application, [inputs]() -> QCoro::Task<void> {
        QCoreApplication::exit(co_await importAll(inputs));
    });
    return application.exec();
}
