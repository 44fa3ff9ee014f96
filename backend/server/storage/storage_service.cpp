/*
 * Answers the object requests of the storage API: upload, delete, signing and download. handle()
 * calls route(), which picks the operation from path and method, and turns what is thrown into an
 * error answer. Apart from signed downloads, the operations first resolve the caller, then work in
 * a StorageTransaction that switches between the caller's rights and the server's. The database
 * row names the file version that counts, so files are published before the commit that refers to
 * them and removed only after the commit that lets them go.
 */
#include "storage/storage_service.h"

#include "storage/object_catalog.h"
#include "storage/storage_error.h"
#include "storage/upload_content.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QUrl>

namespace zestrel::backend {

namespace {

const QString objectPrefix = QStringLiteral("/object/");
const QString signPrefix = QStringLiteral("sign/");
const QString authenticatedPrefix = QStringLiteral("authenticated/");
// The number is also written out in the error text of removeMany(), so the two must change
// together.
constexpr qsizetype maxPrefixes = 1000;

// An empty body, broken JSON and a top-level array are refused alike. A missing member is not
// noticed here: value() then gives an undefined value, which the callers' type checks refuse.
QJsonObject jsonBody(const ApiRequest& request) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw StorageError::invalidRequest(QStringLiteral("body must be a JSON object"));
    return doc.object();
}

// Reduces a type to what can be compared: "Text/Plain; charset=utf-8" becomes "text/plain".
QString essence(const QString& mimeType) {
    return mimeType.section(u';', 0, 0).trimmed().toLower();
}

bool mimeTypeAllowed(const QStringList& allowed, const QString& mimeType) {
    const QString type = essence(mimeType);
    for (const QString& pattern : allowed) {
        const QString wanted = essence(pattern);
        if (wanted == type ||
            (wanted.endsWith(u"/*") && type.startsWith(wanted.left(wanted.size() - 1))))
            return true;
    }
    return false;
}

QJsonObject objectMetadata(const UploadContent& content, const QDateTime& now) {
    const QByteArray md5 = QCryptographicHash::hash(content.bytes, QCryptographicHash::Md5).toHex();
    // The quotes are part of the stored value, because download() copies it into the ETag header
    // unchanged.
    return {{QStringLiteral("eTag"), QStringLiteral("\"%1\"").arg(QString::fromLatin1(md5))},
            {QStringLiteral("size"), qint64(content.bytes.size())},
            {QStringLiteral("mimetype"), content.mimeType},
            {QStringLiteral("cacheControl"), content.cacheControl},
            {QStringLiteral("lastModified"), now.toString(Qt::ISODateWithMs)},
            {QStringLiteral("contentLength"), qint64(content.bytes.size())},
            {QStringLiteral("httpStatusCode"), 200}};
}

QByteArray httpDate(const QString& isoTime) {
    const QDateTime time = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    // Missing or unreadable metadata gives an empty result, on which download() leaves the header
    // out.
    if (!time.isValid())
        return {};
    // The C locale keeps day and month names English whatever the system language, as HTTP
    // requires. The conversion to UTC is needed because "GMT" is fixed text in the pattern.
    return QLocale::c()
        .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
        .toLatin1();
}

// Gives the name twice, as plain ASCII and percent-encoded in UTF-8: "Zoë.jpg" yields
// filename="Zo_.jpg" and filename*=UTF-8''Zo%C3%AB.jpg. Quotes, backslashes and control characters
// become "_" in the plain form, so a name cannot close the quoted string or start a new header
// line.
QByteArray attachmentHeader(const QString& fileName) {
    QByteArray plain;
    for (const QChar c : fileName)
        plain += c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\'
                     ? char(c.unicode())
                     : '_';
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" +
           QUrl::toPercentEncoding(fileName);
}

// The database refused a statement the caller's rights decide.
StorageError fromDatabase(const PgError& error) {
    // unique_violation, which ObjectCatalog::write() raises when the object exists and replace is
    // false.
    if (error.sqlState() == "23505")
        return StorageError::keyAlreadyExists();
    // insufficient_privilege. PostgreSQL adds the table name to the row-level security message;
    // clients get only the fixed first part.
    if (error.sqlState() == "42501") {
        const QString rowRule = QStringLiteral("new row violates row-level security policy");
        return StorageError::accessDenied(error.message().startsWith(rowRule) ? rowRule
                                                                              : error.message());
    }
    return StorageError::internal(error.message());
}

} // namespace

// The other members read settings_ and not the parameter, which is already moved from, so
// settings_ has to be declared before them.
StorageService::StorageService(StorageSettings settings)
    : settings_(std::move(settings))
    , identity_(Jwt(settings_.jwtSecret), settings_.clock)
    , signedUrls_(Jwt(settings_.jwtSecret), settings_.clock)
    , files_(settings_.root) {
    files_.secure();
}

ApiResponse StorageService::handle(const ApiRequest& request, PgConnection& db) const {
    // StorageError derives from std::runtime_error, so its handler must stand before the general
    // one or each refusal would become a 500. By the time a handler runs, the transaction of the
    // operation has been destroyed and so rolled back.
    try {
        return route(request, db);
    } catch (const StorageError& error) {
        return error.toResponse();
    } catch (const PgError& error) {
        return fromDatabase(error).toResponse();
    } catch (const std::exception& error) {
        return StorageError::internal(QString::fromUtf8(error.what())).toResponse();
    }
}

// Checks a token from the header alone, by wrapping it in a request that has nothing else. There
// is no database here, so the session is not looked up: an empty result does not mean that
// handle() will accept the caller.
std::optional<ApiResponse> StorageService::refuseUnsigned(const QByteArray& authorization) const {
    ApiRequest request;
    request.headers.insert("authorization", authorization);
    try {
        identity_.resolve(request);
    } catch (const StorageError& error) {
        return error.toResponse();
    }
    return std::nullopt;
}

RequestIdentity StorageService::resolveCaller(const ApiRequest& request, PgConnection& db) const {
    RequestIdentity identity = identity_.resolve(request);
    // Tokens without a session id skip this check, as do all tokens when no session store is
    // configured. Otherwise a token that is still valid by its own expiry is refused once its
    // session has ended.
    if (settings_.sessions && !identity.sessionId.isEmpty() &&
        !settings_.sessions->isLive(db, identity.sessionId, identity.userId))
        throw StorageError::accessDenied(
            QStringLiteral("Session from session_id claim in JWT does not exist"));
    if (settings_.statementTimeout)
        identity.statementTimeout = settings_.statementTimeout(identity.role);
    return identity;
}

ApiResponse StorageService::route(const ApiRequest& request, PgConnection& db) const {
    const QByteArray& method = request.method;
    if (!request.path.startsWith(objectPrefix))
        throw StorageError::routeNotFound(method, request.path);
    const QString rest = request.path.mid(objectPrefix.size());

    // The two special prefixes are tested first, otherwise "sign/photos/a.jpg" would be read as
    // object "photos/a.jpg" in a bucket "sign". A method that a branch does not handle falls
    // through to the 404 at the end.
    if (rest.startsWith(signPrefix)) {
        const ObjectAddress object = ObjectAddress::parse(rest.mid(signPrefix.size()));
        if (method == "POST")
            return sign(request, db, object);
        if (method == "GET")
            return signedDownload(request, db, object);
    } else if (rest.startsWith(authenticatedPrefix)) {
        if (method == "GET")
            return authenticatedDownload(
                request, db, ObjectAddress::parse(rest.mid(authenticatedPrefix.size())));
    } else if (method == "DELETE" && !rest.contains(u'/')) {
        return removeMany(request, db, ObjectAddress::checkedBucket(rest));
    } else if (method == "POST" || method == "PUT" || method == "DELETE" || method == "GET") {
        const ObjectAddress object = ObjectAddress::parse(rest);
        if (method == "POST")
            return upload(request, db, object,
                          request.header("x-upsert").trimmed().toLower() == "true");
        if (method == "PUT")
            return upload(request, db, object, true);
        if (method == "DELETE")
            return removeOne(request, db, object);
        // A plain GET also needs a bearer token: it takes the same way as the authenticated/ form.
        return authenticatedDownload(request, db, object);
    }
    throw StorageError::routeNotFound(method, request.path);
}

ApiResponse StorageService::upload(const ApiRequest& request, PgConnection& db,
                                   const ObjectAddress& object, bool replace) const {
    const RequestIdentity caller = resolveCaller(request, db);
    const UploadContent content = UploadContent::fromRequest(request);

    StorageTransaction transaction(db, caller);
    // The bucket is read with the server's rights, so its limits apply, and a missing bucket is
    // reported, even when the caller may not see bucket rows.
    transaction.asServer();
    const auto bucket = ObjectCatalog::bucket(db, object.bucket);
    if (!bucket)
        throw StorageError::noSuchBucket();
    // The smaller limit wins: with a server maximum of 50 MB, a bucket limit of 5 MB gives 5 and
    // one of 100 MB gives 50. A file of exactly the limit is accepted.
    const qint64 limit = bucket->fileSizeLimit && *bucket->fileSizeLimit < settings_.maxUploadBytes
                             ? *bucket->fileSizeLimit
                             : settings_.maxUploadBytes;
    if (content.bytes.size() > limit)
        throw StorageError::entityTooLarge();
    if (bucket->allowedMimeTypes && !mimeTypeAllowed(*bucket->allowedMimeTypes, content.mimeType))
        throw StorageError::invalidMimeType(content.mimeType);

    // The new bytes go to a file of their own; the row switches to it in one commit, so a
    // refused or failed upload leaves the previous object as it was.
    ObjectFiles::Staged staged = files_.stage(object.bucket, content.bytes);
    // Done while still acting as the server, so the lock and the old version do not depend on what
    // the caller may see. Without replace there is no previous version, and an existing row makes
    // write() fail.
    const std::optional<QString> previous =
        replace ? ObjectCatalog::lockForWrite(db, object) : std::nullopt;
    // From here the storage policies decide whether this caller may write the row.
    transaction.asCaller();
    const QString id = ObjectCatalog::write(
        db, object,
        {caller.userId, objectMetadata(content, QDateTime::currentDateTimeUtc()),
         content.userMetadata, staged.version()},
        replace);
    // Publishing comes before the commit so that a committed row does not name a file that is not
    // there yet. If it throws, the transaction rolls back.
    staged.publish();
    try {
        transaction.commit();
    } catch (...) {
        // The row was not switched, so nothing refers to the published file and Staged no longer
        // cleans it up.
        files_.remove(object.bucket, staged.version());
        throw;
    }
    // Only now is the old file unused; until the commit, readers still got its version from the
    // row.
    if (previous && *previous != staged.version())
        files_.remove(object.bucket, *previous);
    return ApiResponse::json(
        200, QJsonObject{{QStringLiteral("Id"), id}, {QStringLiteral("Key"), object.key()}});
}

ApiResponse StorageService::removeOne(const ApiRequest& request, PgConnection& db,
                                      const ObjectAddress& object) const {
    const RequestIdentity caller = resolveCaller(request, db);
    StorageTransaction transaction(db, caller);
    // Runs with the caller's rights throughout. No version means that no row was deleted, which is
    // answered as not found.
    const auto version = ObjectCatalog::remove(db, object);
    if (!version)
        throw StorageError::noSuchKey();
    transaction.commit();
    // After the commit, so that a failure in between leaves a spare file and not a row without its
    // bytes.
    files_.remove(object.bucket, *version);
    return ApiResponse::message(200, QStringLiteral("Successfully deleted"));
}

ApiResponse StorageService::removeMany(const ApiRequest& request, PgConnection& db,
                                       const QString& bucket) const {
    const RequestIdentity caller = resolveCaller(request, db);
    const QJsonValue prefixes = jsonBody(request).value(QStringLiteral("prefixes"));
    if (!prefixes.isArray() || prefixes.toArray().isEmpty() ||
        prefixes.toArray().size() > maxPrefixes)
        throw StorageError::invalidRequest(
            QStringLiteral("body/prefixes must be an array of 1 to 1000 object names"));
    QStringList names;
    // The names are checked before the transaction opens, so one wrong entry refuses the request
    // with nothing deleted.
    for (const QJsonValue name : prefixes.toArray()) {
        if (!name.isString())
            throw StorageError::invalidRequest(QStringLiteral("body/prefixes must hold strings"));
        names << name.toString();
    }

    StorageTransaction transaction(db, caller);
    // Only the bucket check has the server's rights: the deletion below must go through the
    // caller's policies.
    transaction.asServer();
    if (!ObjectCatalog::bucket(db, bucket))
        throw StorageError::noSuchBucket();
    transaction.asCaller();
    // Names that were not deleted cause no error; they are just absent from the answer.
    const auto removed = ObjectCatalog::removeMany(db, bucket, names);
    transaction.commit();
    QByteArrayList rows;
    for (const auto& row : removed) {
        files_.remove(bucket, row.version);
        rows << row.rowJson;
    }
    // The rows are JSON text already and are only joined: two give [{...},{...}], none gives [].
    return ApiResponse::json(200, '[' + rows.join(',') + ']');
}

ApiResponse StorageService::sign(const ApiRequest& request, PgConnection& db,
                                 const ObjectAddress& object) const {
    const RequestIdentity caller = resolveCaller(request, db);
    const QJsonValue expiresIn = jsonBody(request).value(QStringLiteral("expiresIn"));
    // A number in quotes is refused, and so is 0.5. Fractions above 1 are cut when the token is
    // made: 60.9 becomes 60.
    if (!expiresIn.isDouble() || expiresIn.toDouble() < 1)
        throw StorageError::invalidRequest(
            QStringLiteral("body/expiresIn must be a number of seconds >= 1"));
    // Checked on the double, before the conversion to qint64 below, which is undefined for values
    // out of its range.
    if (expiresIn.toDouble() > double(maxSignedUrlSeconds))
        throw StorageError::invalidRequest(
            QStringLiteral("body/expiresIn must be at most %1 seconds (one week)")
                .arg(maxSignedUrlSeconds));

    // Only what the caller may read can be handed out.
    StorageTransaction transaction(db, caller);
    const bool visible = ObjectCatalog::find(db, object).has_value();
    transaction.commit();
    if (!visible)
        throw StorageError::noSuchKey();
    const QString path = signedUrls_.signedPath(object, qint64(expiresIn.toDouble()));
    return ApiResponse::json(200, QJsonObject{{QStringLiteral("signedURL"), path}});
}

ApiResponse StorageService::signedDownload(const ApiRequest& request, PgConnection& db,
                                           const ObjectAddress& object) const {
    const QString token = request.queryValue(QStringLiteral("token"));
    if (token.isEmpty())
        throw StorageError::invalidRequest(
            QStringLiteral("querystring must have required property 'token'"));
    // Runs before the database is touched. It compares the token with the object in the path, so a
    // token for one object does not open another.
    signedUrls_.verify(token.toUtf8(), object);
    // The token is the permission: the row is read as the server, not as anyone.
    return download(db, RequestIdentity{}, true, request, object);
}

ApiResponse StorageService::authenticatedDownload(const ApiRequest& request, PgConnection& db,
                                                  const ObjectAddress& object) const {
    return download(db, resolveCaller(request, db), false, request, object);
}

ApiResponse StorageService::download(PgConnection& db, const RequestIdentity& reader, bool asServer,
                                     const ApiRequest& request, const ObjectAddress& object) const {
    // A replace that commits between reading the row and opening its file removes that
    // file; the second look finds the new version.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A new transaction for each attempt. If the row says version 1 and a replace then commits
        // version 2 and removes the first file, the second attempt reads the row again and finds
        // version 2.
        StorageTransaction transaction(db, reader);
        if (asServer)
            transaction.asServer();
        const auto stored = ObjectCatalog::find(db, object);
        transaction.commit();
        if (!stored)
            throw StorageError::noSuchKey();
        // The transaction has ended by now, so reading a large file does not hold it open.
        auto bytes = files_.read(object.bucket, stored->version);
        if (!bytes)
            continue;

        const QJsonObject& metadata = stored->metadata;
        ApiResponse response;
        response.status = 200;
        // The defaults here and for Cache-Control also apply when the stored value is not a
        // string.
        response.headers.append(
            {"Content-Type", metadata.value(QStringLiteral("mimetype"))
                                 .toString(QStringLiteral("application/octet-stream"))
                                 .toUtf8()});
        response.headers.append({"Cache-Control", metadata.value(QStringLiteral("cacheControl"))
                                                      .toString(QStringLiteral("no-cache"))
                                                      .toUtf8()});
        // Served from the API's own origin: whatever the file holds, a browser neither guesses
        // another type for it nor runs anything in it.
        response.headers.append(
            qMakePair(QByteArray("X-Content-Type-Options"), QByteArray("nosniff")));
        response.headers.append(qMakePair(QByteArray("Content-Security-Policy"),
                                          QByteArray("default-src 'none'; sandbox")));
        if (const QString eTag = metadata.value(QStringLiteral("eTag")).toString(); !eTag.isEmpty())
            response.headers.append({"ETag", eTag.toUtf8()});
        if (const QByteArray modified =
                httpDate(metadata.value(QStringLiteral("lastModified")).toString());
            !modified.isEmpty())
            response.headers.append({"Last-Modified", modified});
        // The parameter's presence asks for a download and its value is an optional name: for
        // "fam/rec/photo.jpg" an empty one gives "photo.jpg", and "download=x.jpg" gives "x.jpg".
        if (request.hasQuery(QStringLiteral("download"))) {
            const QString wanted = request.queryValue(QStringLiteral("download"));
            response.headers.append(
                {"Content-Disposition",
                 attachmentHeader(wanted.isEmpty() ? object.name.section(u'/', -1) : wanted)});
        }
        response.body = std::move(*bytes);
        return response;
    }
    // The file was missing both times, so the row is answered as if the object did not exist.
    throw StorageError::noSuchKey();
}

} // namespace zestrel::backend
