/*
 * Reads an upload request into bytes, media type, cache rule and optional user metadata, whichever
 * of two forms it arrives in. Multipart bodies carry these values as form parts, raw bodies carry
 * them as headers around the plain bytes. Both ways share the defaults and the checks on the media
 * type and the metadata, and both throw a StorageError on bad input.
 */
#include "storage/upload_content.h"

#include "storage/form_data_parser.h"
#include "storage/storage_error.h"

#include <algorithm>
#include <QJsonDocument>
#include <QRegularExpression>
#include <stdexcept>

namespace zestrel::backend {

namespace {

const QString defaultMimeType = QStringLiteral("application/octet-stream");
const QString defaultCacheControl = QStringLiteral("no-cache");
constexpr qsizetype maxFormFields = 10;

// Empty input is not a JSON object and is refused, so callers come here only when metadata was
// sent.
std::optional<QJsonObject> metadataFrom(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw StorageError::invalidRequest(QStringLiteral("metadata must be a JSON object"));
    return doc.object();
}

// Both become response headers of every download: no line breaks or other control characters,
// and a type that is a media type.
bool hasControlCharacter(const QString& value) {
    return std::any_of(value.begin(), value.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// Accepts "text/plain; charset=utf-8" and refuses "text", which has no subtype. The control
// character check is needed beside the pattern, whose $ also matches before a closing line break.
// The error echoes at most 64 characters of the value.
QString checkedMimeType(const QString& type) {
    static const QRegularExpression mediaType(
        QStringLiteral(R"(^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+( *;.*)?$)"));
    if (hasControlCharacter(type) || !mediaType.match(type).hasMatch())
        throw StorageError::invalidMimeType(type.left(64));
    return type;
}

QString checkedCacheControl(const QString& value) {
    if (hasControlCharacter(value))
        throw StorageError::invalidRequest(QStringLiteral("cacheControl is not a valid value"));
    return value;
}

// A part with a file name is not a form field even when it is called "metadata": it counts as a
// file.
bool isFormField(const MultipartForm::Part& part) {
    return !part.fileName && (part.name == u"cacheControl" || part.name == u"contentType" ||
                              part.name == u"metadata");
}

UploadContent fromForm(const ApiRequest& request) {
    MultipartForm form;
    // Translated here because handle would answer a plain std::invalid_argument with a 500, though
    // the client sent the bad form.
    try {
        form = MultipartForm::parse(request.header("content-type"), request.body);
    } catch (const std::invalid_argument& error) {
        throw StorageError::invalidRequest(QString::fromUtf8(error.what()));
    }
    // The file is the first part that names a file, else the first part that is no known
    // field: clients differ in whether they send a filename.
    const MultipartForm::Part* file = nullptr;
    // The second loop acts only if this one found nothing, so a named file wins over an unnamed
    // part that stands before it.
    for (const auto& part : form.parts())
        if (!file && part.fileName)
            file = &part;
    for (const auto& part : form.parts())
        if (!file && !isFormField(part))
            file = &part;
    if (!file)
        throw StorageError::invalidRequest(QStringLiteral("No file found in request"));
    qsizetype files = 0;
    for (const auto& part : form.parts())
        files += part.fileName ? 1 : 0;
    // The file itself is not counted as a field: 11 parts pass and 12 are refused.
    if (files > 1 || form.parts().size() - 1 > maxFormFields)
        throw StorageError::invalidRequest(QStringLiteral("Too many parts in form"));

    UploadContent content;
    content.bytes = file->data;
    const auto* typeField = form.field(QStringLiteral("contentType"));
    // A contentType field overrides the type given on the file part. The comparison with file
    // covers an upload whose own part is called "contentType": its bytes are the content and must
    // not be read as a type. The cacheControl and metadata fields are guarded alike.
    const QByteArray type = typeField && typeField != file ? typeField->data : file->contentType;
    content.mimeType = type.trimmed().isEmpty()
                           ? defaultMimeType
                           : checkedMimeType(QString::fromUtf8(type.trimmed()));
    const auto* cacheField = form.field(QStringLiteral("cacheControl"));
    // "3600" becomes "max-age=3600", while a missing or blank field gives "no-cache". Only digits
    // get through the check below, so the header value needs no further test.
    const QByteArray seconds =
        cacheField && cacheField != file ? cacheField->data.trimmed() : QByteArray();
    // The form field is a number of seconds.
    if (!std::all_of(seconds.begin(), seconds.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw StorageError::invalidRequest(
            QStringLiteral("cacheControl must be a number of seconds"));
    content.cacheControl = seconds.isEmpty()
                               ? defaultCacheControl
                               : QStringLiteral("max-age=") + QString::fromUtf8(seconds);
    if (const auto* metadata = form.field(QStringLiteral("metadata")); metadata && metadata != file)
        content.userMetadata = metadataFrom(metadata->data);
    return content;
}

UploadContent fromRawBody(const ApiRequest& request) {
    UploadContent content;
    content.bytes = request.body;
    const QByteArray type = request.header("content-type").trimmed();
    content.mimeType = type.isEmpty() ? defaultMimeType : checkedMimeType(QString::fromUtf8(type));
    // Unlike the form field, this is a complete header value such as "max-age=60, public", so it
    // is kept as sent once it holds no control characters.
    const QByteArray cache = request.header("cache-control").trimmed();
    content.cacheControl =
        cache.isEmpty() ? defaultCacheControl : checkedCacheControl(QString::fromUtf8(cache));
    if (const QByteArray encoded = request.header("x-metadata"); !encoded.isEmpty()) {
        // Strict decoding: by default Qt skips characters that are not base64, and damaged
        // metadata could then be stored without an error.
        const auto decoded =
            QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw StorageError::invalidRequest(QStringLiteral("x-metadata must be base64"));
        content.userMetadata = metadataFrom(*decoded);
    }
    return content;
}

} // namespace

UploadContent UploadContent::fromRequest(const ApiRequest& request) {
    return MultipartForm::isMultipart(request.header("content-type")) ? fromForm(request)
                                                                      : fromRawBody(request);
}

} // namespace zestrel::backend
