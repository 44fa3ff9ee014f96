/*
 * Fetches a web page, reads the recipe on it into a draft and loads its photo. importRecipeDraft
 * runs the whole path: importRecipeFromUrl checks the address, downloads the page and has a worker
 * thread call importRecipeFromPage, then fetchRecipePhoto loads the image if the page named one. A
 * page that cannot be fetched or holds no recipe ends in an exception, whereas a photo that cannot
 * be fetched is just left out.
 */
#include "core/recipe_import/recipe_import.h"

#include "core/recipe_import/json_ld.h"
#include "core/recipe_import/microdata.h"
#include "core/recipe_import/page_decoding.h"
#include "core/recipe_import/recipe_extraction.h"
#include "web/redirects.h"

#include <nlohmann/json.hpp>
#include <QCoroFuture>
#include <QDateTime>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>
#include <QUuid>

namespace zestrel {
namespace {

const QByteArray userAgent = QByteArrayLiteral("Mozilla/5.0 (compatible; Zestrel/1.0)");

QString unreachable(const QString& reason) {
    return QStringLiteral("Seite konnte nicht erreicht werden: ") + reason;
}

std::optional<QString> resolvedImageUrl(const std::optional<QString>& address,
                                        const QUrl& pageUrl) {
    if (!address || address->trimmed().isEmpty())
        return std::nullopt;
    const QUrl url(address->trimmed());
    // An absolute address is passed on as written. A relative one is resolved against the page:
    // bild.jpg on a page /rezepte/kuchen becomes /rezepte/bild.jpg on the same host.
    if (!url.isRelative() || !pageUrl.isValid())
        return address;
    return pageUrl.resolved(url).toString(QUrl::FullyEncoded);
}

Recipe draftRecipe(ExtractedRecipe extracted, const QString& familyId) {
    // Read once, so that both timestamps are equal.
    const QDateTime now = QDateTime::currentDateTime();
    return Recipe({
        .id = QUuid::createUuid().toString(QUuid::WithoutBraces),
        .familyId = familyId,
        .title = std::move(extracted.title),
        .ingredients = std::move(extracted.ingredients),
        .steps = std::move(extracted.steps),
        .categories = std::move(extracted.categories),
        .servings = extracted.servings,
        .createdAt = now,
        .updatedAt = now,
    });
}

// What the reading of a page hands back from its worker thread.
struct PageOutcome {
    // Exactly one of the three is set. Failures travel as values, and importRecipeFromUrl throws
    // them again once it has resumed.
    std::optional<RecipeImportResult> result;
    std::optional<QString> importFailure;
    std::optional<std::string> otherFailure;
};

PageOutcome readPage(const QByteArray& body, const QByteArray& contentType, const QUrl& pageUrl,
                     const QString& familyId) {
    try {
        return {importRecipeFromPage(body, contentType, pageUrl, familyId), {}, {}};
    } catch (const RecipeImportException& error) {
        // Kept apart from other errors, so that the message reaches the caller in a
        // RecipeImportException again. Of another exception only the what() text survives.
        return {{}, error.message(), {}};
    } catch (const std::exception& error) {
        return {{}, {}, error.what()};
    }
}

bool isImage(const QByteArray& bytes) {
    QImage image;
    return image.loadFromData(bytes);
}

} // namespace

RecipeImportResult importRecipeFromPage(const QByteArray& body, const QByteArray& contentType,
                                        const QUrl& pageUrl, const QString& familyId) {
    const auto document = recipe_import::parsePage(
        body, std::string_view(contentType.constData(), size_t(contentType.size())));
    // JSON-LD has precedence; microdata is read only when no script holds a recipe.
    std::optional<Json> recipe = recipe_import::jsonLdRecipe(*document);
    if (!recipe)
        recipe = recipe_import::microdataRecipe(*document);
    if (!recipe)
        throw RecipeImportException(
            QStringLiteral("Kein Rezept auf dieser Seite gefunden. Nicht alle Webseiten stellen "
                           "Rezepte in einem auslesbaren Format bereit."));
    ExtractedRecipe extracted = extractRecipe(*recipe);
    // The next line moves extracted away, image address included, so that address is taken first.
    std::optional<QString> imageUrl = resolvedImageUrl(extracted.imageUrl, pageUrl);
    return {draftRecipe(std::move(extracted), familyId), std::move(imageUrl)};
}

// The parameters are taken by value because this coroutine suspends: references to the caller's
// objects could dangle by the time it resumes.
QCoro::Task<RecipeImportResult> importRecipeFromUrl(std::shared_ptr<web::WebClient> web,
                                                    QString address, QString familyId) {
    const QUrl url(address.trimmed());
    // An address typed without a scheme is relative and refused here, as is one with a #fragment.
    if (!url.isValid() || url.isRelative() || url.hasFragment())
        throw RecipeImportException(QStringLiteral("Ungültige URL"));
    // Not only for the network's sake: file:, data: or qrc: would let a pasted address read
    // local files.
    if (!web::isWebAddress(url))
        throw RecipeImportException(unreachable(web::unsupportedAddressText(url)));

    web::WebRequest request;
    request.url = url;
    request.headers.append({QByteArrayLiteral("User-Agent"), userAgent});
    request.maxBodyBytes = maxRecipePageBytes;
    web::FetchedPage page;
    try {
        page = co_await web::getFollowingRedirects(web, std::move(request), maxImportRedirects);
    } catch (const web::BodyTooLarge&) {
        // Handlers are tried in order, so this one precedes the general one to give an oversized
        // page its own message.
        throw RecipeImportException(
            QStringLiteral("Die Seite ist größer als 10 MB und wurde nicht geladen."));
    } catch (const std::exception& error) {
        throw RecipeImportException(unreachable(QString::fromUtf8(error.what())));
    }
    // Other 2xx answers are refused too.
    if (page.response.status != 200)
        throw RecipeImportException(
            QStringLiteral("Seite konnte nicht geladen werden (%1)").arg(page.response.status));

    // Parsing a large page takes a while: not on the caller's (the GUI) thread.
    const PageOutcome outcome = co_await QtConcurrent::run(
        readPage, page.response.body, page.response.contentType, page.url, familyId);
    // With neither failure set, the result is there, so it can be dereferenced at the end.
    if (outcome.importFailure)
        throw RecipeImportException(*outcome.importFailure);
    if (outcome.otherFailure)
        throw std::runtime_error(*outcome.otherFailure);
    co_return *outcome.result;
}

// Gives the photo's bytes as downloaded, or nothing when the address is not an absolute web
// address, the transfer fails, the status is not 200 or the data is no image.
QCoro::Task<std::optional<QByteArray>> fetchRecipePhoto(std::shared_ptr<web::WebClient> web,
                                                        QString imageUrl) {
    const QUrl url(imageUrl);
    if (!url.isValid() || url.isRelative() || !web::isWebAddress(url))
        co_return std::nullopt;
    std::optional<web::FetchedPage> photo;
    try {
        photo = co_await web::getFollowingRedirects(
            web, web::WebRequest{url, {}, maxRecipePhotoBytes}, maxImportRedirects);
    } catch (const std::exception&) {
        co_return std::nullopt; // a missing photo never fails the import
    }
    if (photo->response.status != 200)
        co_return std::nullopt;
    // A site may answer with an error page and status 200; only an image is a photo. Decoding
    // a large one takes a while.
    QByteArray bytes = std::move(photo->response.body);
    // run gets its own copy of bytes, which QByteArray makes by sharing the data, so bytes can
    // still be returned below.
    const bool image = co_await QtConcurrent::run(isImage, bytes);
    if (!image)
        co_return std::nullopt;
    co_return bytes;
}

QCoro::Task<RecipeImportDraft> importRecipeDraft(std::shared_ptr<web::WebClient> web,
                                                 QString address, QString familyId) {
    // web is copied, as the photo needs it again. An exception from here leaves the function
    // before a photo is requested.
    RecipeImportResult result =
        co_await importRecipeFromUrl(web, std::move(address), std::move(familyId));
    std::optional<QByteArray> photo;
    if (result.imageUrl)
        photo = co_await fetchRecipePhoto(web, *result.imageUrl);
    co_return RecipeImportDraft{std::move(result.recipe), std::move(photo)};
}

// Writes the result without the recipe's id, family and times. "image" is the photo's address, not
// its data, and null when there is none.
Json recipeImportJson(const RecipeImportResult& result) {
    const Recipe& recipe = result.recipe;
    // Starting from array() makes an empty list come out as [] and not as null.
    Json ingredients = Json::array();
    for (const Ingredient& ingredient : recipe.ingredients())
        ingredients.push_back(ingredient.toJson());
    Json steps = Json::array();
    for (const QString& step : recipe.steps())
        steps.push_back(step.toStdString());
    Json categories = Json::array();
    for (const QString& category : recipe.categories())
        categories.push_back(category.toStdString());
    Json json = Json::object();
    json["title"] = recipe.title().toStdString();
    json["ingredients"] = std::move(ingredients);
    json["steps"] = std::move(steps);
    json["servings"] = recipe.servings();
    json["categories"] = std::move(categories);
    json["image"] = result.imageUrl ? Json(result.imageUrl->toStdString()) : Json();
    return json;
}

} // namespace zestrel
