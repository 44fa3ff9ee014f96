/*
 * Uploads, signs, downloads and removes objects of a storage service over HTTP. Each operation of
 * StorageBucket normalises the object path, builds a request and passes it to send(), which adds
 * the credentials and turns any status outside 2xx into a StorageError; what comes back is then
 * read as JSON, or as raw bytes for a download. Buckets share one constant StorageContext. The
 * operations read their members before they first wait, so a bucket may be a temporary that is
 * gone when the answer arrives.
 */
#include "storage_client.h"

#include "errors.h"
#include "wire_helpers.h"

#include <nlohmann/json.hpp>
#include <QHash>
#include <QUuid>

namespace zestrel::supabase {
namespace {

using Json = nlohmann::ordered_json;

const QString octetStream = QStringLiteral("application/octet-stream");

// The storage names objects without empty folders; a stray '/' would make another object.
QString cleanPath(const QString& path) {
    // For example "/trips//rome.jpg" becomes "trips/rome.jpg"; a path made only of slashes becomes
    // empty.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// Absent and null fields both give an empty string, so callers need only isEmpty(). Other types
// come as their JSON text: a statusCode of 404 and one of "404" read the same.
QString textField(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

[[noreturn]] void throwStorageError(const HttpResponse& response) {
    if (const auto body = parseJsonBody(response.body); body && body->is_object()) {
        QString message;
        // The first key with a non-empty text wins, so a body with both "message" and "error" is
        // reported by its "message".
        for (const char* key : {"msg", "message", "error_description", "error"}) {
            message = textField(*body, key);
            if (!message.isEmpty())
                break;
        }
        // An object without any of these texts is shown raw, cut to 400 characters to keep the
        // message short.
        if (message.isEmpty())
            message = QString::fromUtf8(response.body).left(400);
        throw StorageError(message, response.status, textField(*body, "statusCode"),
                           textField(*body, "code"));
    }
    // Reached when the body is no JSON object, such as a proxy's HTML page. That body is not
    // shown; without a reason phrase the message is, say, "HTTP 502".
    const QString reason = response.reasonPhrase.isEmpty()
                               ? QStringLiteral("HTTP %1").arg(response.status)
                               : QString::fromUtf8(response.reasonPhrase);
    throw StorageError(reason, response.status);
}

// Called after send() has accepted the status, so the status in this error is a 2xx code.
Json jsonBodyOf(const HttpResponse& response) {
    const auto body = parseJsonBody(response.body);
    if (!body)
        throw StorageError(QStringLiteral("Die Antwort des Speichers ist kein JSON"),
                           response.status);
    return *body;
}

// A file name inside a quoted header parameter, as browsers write it.
QByteArray quotedFileName(const QString& name) {
    // A bare quote would end the parameter early and a line break would end the header line;
    // a"b.png is therefore sent as a%22b.png.
    QByteArray out = name.toUtf8();
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return out;
}

// Builds two form parts: the cacheControl field, then the file under an empty field name. Each
// delimiter line is the boundary from the Content-Type header with two more dashes in front.
QByteArray multipartBody(const QByteArray& boundary, const QString& fileName,
                         const QString& contentType, const QString& cacheControl,
                         const QByteArray& data) {
    QByteArray body;
    // The extra 512 bytes leave room for the text around the data, so that appending a large file
    // need not reallocate.
    body.reserve(data.size() + 512);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"cacheControl\"\r\n\r\n";
    body += cacheControl.toUtf8() + "\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"\"; filename=\"" + quotedFileName(fileName) +
            "\"\r\n";
    body += "Content-Type: " + contentType.toUtf8() + "\r\n\r\n";
    body += data;
    // The line break before the boundary belongs to the delimiter, not to the file; the two dashes
    // at the end close the whole body.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

} // namespace

QString contentTypeForPath(const QString& path) {
    static const QHash<QString, QString> types{
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("heif"), QStringLiteral("image/heif")},
        {QStringLiteral("avif"), QStringLiteral("image/avif")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("tif"), QStringLiteral("image/tiff")},
        {QStringLiteral("tiff"), QStringLiteral("image/tiff")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
        {QStringLiteral("html"), QStringLiteral("text/html")},
    };
    // Only the last segment counts, so the dot in "v1.2/readme" is not taken for the start of an
    // extension. "a/Photo.JPG" is looked up as "jpg".
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return octetStream;
    return types.value(name.mid(dot + 1).toLower(), octetStream);
}

StorageBucket::StorageBucket(std::shared_ptr<const StorageContext> context, QString bucketId)
    : context_(std::move(context))
    , bucketId_(std::move(bucketId)) {}

// Expects a prefix with a slash at both ends and a path that cleanPath has been through:
// "/object/", bucket "photos" and "a b.jpg" add "/object/photos/a b.jpg" to the base path.
QUrl StorageBucket::objectUrl(const QString& prefix, const QString& path) const {
    QUrl url = context_->storageUrl;
    // Decoded: a space or '?' in an object name must reach the server as part of the name.
    url.setPath(url.path() + prefix + bucketId_ + QLatin1Char('/') + path, QUrl::DecodedMode);
    return url;
}

QCoro::Task<HttpResponse> StorageBucket::send(HttpRequest request) const {
    const auto context = context_;
    // Asked for anew with each request, so a bucket kept for a long time does not hold on to an
    // old token.
    const QByteArray bearer = co_await context->bearerToken();
    request.headers.prepend({"Authorization", "Bearer " + bearer});
    request.headers.prepend({"apikey", context->apiKey});
    HttpResponse response = co_await context->http->send(std::move(request));
    if (response.status < 200 || response.status >= 300)
        throwStorageError(response);
    co_return response;
}

QCoro::Task<UploadResult> StorageBucket::upload(QString path, QByteArray data,
                                                FileOptions options) const {
    // Must come before the type lookup and the URL: with "rome.png/" the last segment would be
    // empty and the type would fall back to octet-stream.
    path = cleanPath(path);
    const QString contentType =
        options.contentType.isEmpty() ? contentTypeForPath(path) : options.contentType;
    // The boundary must not occur in the data; 32 random hex digits per upload make that
    // practically impossible.
    const QByteArray boundary =
        "----ZestrelBoundary" + QUuid::createUuid().toByteArray(QUuid::Id128);

    HttpRequest request;
    request.method = "POST";
    request.url = objectUrl(QStringLiteral("/object/"), path);
    request.headers = {{"x-upsert", options.upsert ? "true" : "false"},
                       {"Content-Type", "multipart/form-data; boundary=" + boundary}};
    request.body = multipartBody(boundary, path.section(QLatin1Char('/'), -1), contentType,
                                 options.cacheControl, data);
    data.clear(); // the body holds its own copy; a photo need not be kept twice
    const QString bucket = bucketId_;
    const HttpResponse response = co_await send(std::move(request));
    const Json body = jsonBodyOf(response);
    UploadResult result;
    result.id = body.is_object() ? textField(body, "Id") : QString();
    result.path = path;
    // JSON names are case-sensitive, so "Key" and "Id" must keep their capitals. Without a "Key"
    // the full path is put together here, such as "photos/rome.jpg".
    const QString key = body.is_object() ? textField(body, "Key") : QString();
    result.fullPath = key.isEmpty() ? bucket + QLatin1Char('/') + path : key;
    co_return result;
}

QCoro::Task<QUrl> StorageBucket::createSignedUrl(QString path, int expiresInSeconds) const {
    HttpRequest request;
    request.method = "POST";
    request.url = objectUrl(QStringLiteral("/object/sign/"), cleanPath(path));
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QByteArray::fromStdString(Json{{"expiresIn", expiresInSeconds}}.dump());
    // A relative answer is appended to this base as text. Resolving it as a URL reference would
    // let its leading slash replace the base path "/storage/v1".
    const QUrl storageUrl = context_->storageUrl;
    const HttpResponse response = co_await send(std::move(request));
    const Json body = jsonBodyOf(response);
    const QString signedPath = body.is_object() ? textField(body, "signedURL") : QString();
    if (signedPath.isEmpty())
        throw StorageError(QStringLiteral("Die Antwort enthält keine signierte Adresse"),
                           response.status);
    // The storage answers relative to its own base address.
    if (signedPath.startsWith(QLatin1Char('/')))
        co_return QUrl(storageUrl.toString(QUrl::FullyEncoded) + signedPath, QUrl::TolerantMode);
    co_return QUrl(signedPath, QUrl::TolerantMode);
}

QCoro::Task<QByteArray> StorageBucket::download(QString path) const {
    HttpRequest request;
    request.url = objectUrl(QStringLiteral("/object/"), cleanPath(path));
    HttpResponse response = co_await send(std::move(request));
    co_return std::move(response.body);
}

QCoro::Task<QStringList> StorageBucket::remove(QStringList paths) const {
    // Made an array explicitly, so that an empty list of paths is sent as [] and not as null.
    Json prefixes = Json::array();
    for (const QString& path : paths)
        prefixes.push_back(cleanPath(path).toStdString());
    HttpRequest request;
    request.method = "DELETE";
    // The address names only the bucket; the object paths travel in the body, so one request
    // covers them all.
    request.url = context_->storageUrl;
    request.url.setPath(request.url.path() + QStringLiteral("/object/") + bucketId_,
                        QUrl::DecodedMode);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QByteArray::fromStdString(Json{{"prefixes", prefixes}}.dump());
    const HttpResponse response = co_await send(std::move(request));
    const Json body = jsonBodyOf(response);
    // A JSON answer that is no array gives an empty list, not an error.
    QStringList removed;
    if (body.is_array())
        for (const Json& row : body)
            if (row.is_object())
                removed << textField(row, "name");
    co_return removed;
}

StorageClient::StorageClient(std::shared_ptr<const StorageContext> context)
    : context_(std::move(context)) {}

// Sends nothing: whether the bucket exists shows only with its first operation.
StorageBucket StorageClient::from(QString bucketId) const {
    return StorageBucket(context_, std::move(bucketId));
}

} // namespace zestrel::supabase
