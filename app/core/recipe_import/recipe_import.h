#pragma once

#include "data/models/json.h"
#include "data/models/recipe.h"
#include "web/web_client.h"

#include <memory>
#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <stdexcept>

namespace zestrel {

// A draft recipe read from a web page, and the address of its photo as the page gives it
// (made absolute against the page's address when it is relative).
struct RecipeImportResult {
    Recipe recipe;
    std::optional<QString> imageUrl;
};

// The draft and the photo's bytes, when the photo could be fetched and is an image: what the
// recipe form opens with.
struct RecipeImportDraft {
    Recipe recipe;
    std::optional<QByteArray> photo;
};

// A failed import; its text form is the German message alone.
class RecipeImportException : public std::runtime_error {
public:
    explicit RecipeImportException(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

inline constexpr qint64 maxRecipePageBytes = 10 * 1024 * 1024;
inline constexpr qint64 maxRecipePhotoBytes = 20 * 1024 * 1024;
inline constexpr int maxImportRedirects = 10;

// Downloads the page at `address` (http or https only, also after redirects) and reads its
// recipe from JSON-LD, else from schema.org microdata. Fails with RecipeImportException.
QCoro::Task<RecipeImportResult> importRecipeFromUrl(std::shared_ptr<web::WebClient> web,
                                                    QString address, QString familyId);

// The same reading for a page already at hand. `contentType` is the response's Content-Type
// (empty for a file), `pageUrl` what relative addresses are resolved against. Fails with
// RecipeImportException. Pure: safe on any thread.
RecipeImportResult importRecipeFromPage(const QByteArray& body, const QByteArray& contentType,
                                        const QUrl& pageUrl, const QString& familyId);

// The photo at `imageUrl`: nothing when the address is not http or https, the request fails
// or is too large, the status is not 200, or the bytes are not an image.
QCoro::Task<std::optional<QByteArray>> fetchRecipePhoto(std::shared_ptr<web::WebClient> web,
                                                        QString imageUrl);

// importRecipeFromUrl, then fetchRecipePhoto of the address it found.
QCoro::Task<RecipeImportDraft> importRecipeDraft(std::shared_ptr<web::WebClient> web,
                                                 QString address, QString familyId);

// What the command prints for a draft: title, ingredients, steps, servings, categories and
// the image address (or null).
Json recipeImportJson(const RecipeImportResult& result);

} // namespace zestrel
