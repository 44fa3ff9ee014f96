#include "core/pdf_export/recipe_book_pdf.h"

#include "core/pdf_export/recipe_book_writer.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <stdexcept>
#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zestrel {

namespace {

// The file of the library (or program) that holds this code.
QString ownFile() {
#if defined(Q_OS_WIN)
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ownFile), &module))
        return {};
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return QString::fromWCharArray(path, static_cast<qsizetype>(length));
#else
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&ownFile), &info) || !info.dli_fname)
        return {};
    return QString::fromLocal8Bit(info.dli_fname);
#endif
}

// Its folder, links followed: the writer module lies beside the application module in the
// bundle and in the build.
QString ownFolder() {
    const QString file = ownFile();
    return file.isEmpty() ? QString() : QFileInfo(file).canonicalPath();
}

// Loaded on the first book, not at start: cairo, pango and the libraries below them would
// otherwise add to every start of the application. A failed load is tried again next time.
const RecipeBookWriter& loadedWriter() {
    static const RecipeBookWriter& writer = []() -> const RecipeBookWriter& {
        const QString folder = ownFolder();
        // Never a search of the system's folders for a module of that name.
        if (folder.isEmpty())
            throw std::runtime_error("Das PDF-Modul konnte nicht gefunden werden.");
        QLibrary library(QDir(folder).filePath(QStringLiteral("recipe_book")));
        if (!library.load())
            throw std::runtime_error("Das PDF-Modul konnte nicht geladen werden: " +
                                     library.errorString().toStdString());
        const auto entry =
            reinterpret_cast<RecipeBookWriterEntry>(library.resolve(recipeBookWriterSymbol));
        if (!entry)
            throw std::runtime_error("Das PDF-Modul ist unvollständig.");
        return *entry();
    }();
    return writer;
}

} // namespace

// Compares code points after lower-casing, not by German collation: "Äpfel" comes after "Zwiebel"
// because ä is 228 and z is 122. Titles that differ only in case count as equal.
bool comesBeforeInRecipeBook(const QString& a, const QString& b) {
    const QList<uint> left = a.toLower().toUcs4();
    const QList<uint> right = b.toLower().toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

QList<Recipe> sortedForRecipeBook(QList<Recipe> recipes) {
    // Lower-casing once per recipe, not once per comparison: a book has a thousand titles.
    QList<std::pair<QList<uint>, qsizetype>> keys;
    keys.reserve(recipes.size());
    for (qsizetype i = 0; i < recipes.size(); ++i)
        keys.append({recipes[i].title().toLower().toUcs4(), i});
    // Only the text is compared and std::sort is not stable, so recipes with equal titles may come
    // out in either order.
    std::sort(keys.begin(), keys.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    QList<Recipe> sorted;
    sorted.reserve(recipes.size());
    for (const auto& key : keys)
        sorted.append(recipes[key.second]);
    return sorted;
}

QByteArray buildRecipesPdf(const QList<Recipe>& recipes, const RecipeBookProgress& progress) {
    return loadedWriter().write(sortedForRecipeBook(recipes), progress);
}

} // namespace zestrel
