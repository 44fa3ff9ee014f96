#pragma once

#include "core/api_types.h"
#include "core/jwt.h"
#include "core/session_gate.h"
#include "db/pg_connection.h"
#include "storage/object_address.h"
#include "storage/object_files.h"
#include "storage/signed_urls.h"
#include "storage/storage_identity.h"

#include <functional>

namespace zestrel::backend {

struct StorageSettings {
    QByteArray jwtSecret;
    QString root; // folder of the object files, e.g. <data dir>/storage
    qint64 maxUploadBytes = 20 * 1024 * 1024;
    std::function<qint64()> clock; // seconds since the epoch; empty: the system clock
    // Signed-out sessions end their tokens here too; none: tokens live until they expire.
    SessionGate* sessions = nullptr;
    // The statement timeout of a role's requests ("8s"); none (or empty): the connection's.
    std::function<QByteArray(const QByteArray& role)> statementTimeout;
};

// /storage/v1 for the object calls the clients use: upload (raw or multipart, replace),
// delete, signed URLs and downloads. Holds no state beyond its settings, so worker threads
// may call it concurrently, each with its own authenticator connection.
class StorageService {
public:
    explicit StorageService(StorageSettings settings);

    // `request.path` is below "/storage/v1". Expected failures become storage error bodies
    // (HTTP 400 with the meaning in "statusCode"); a 500 only means we failed.
    ApiResponse handle(const ApiRequest& request, PgConnection& db) const;

    // Whether a request with this Authorization header may send a large body: its token must
    // be one this service accepts. The refusal as the service would answer it.
    std::optional<ApiResponse> refuseUnsigned(const QByteArray& authorization) const;

    // Signed URLs live at most this long.
    static constexpr qint64 maxSignedUrlSeconds = 7 * 24 * 3600;

private:
    // The caller of a request, with a session that still lives; throws StorageError.
    RequestIdentity resolveCaller(const ApiRequest& request, PgConnection& db) const;
    ApiResponse route(const ApiRequest& request, PgConnection& db) const;
    ApiResponse upload(const ApiRequest& request, PgConnection& db, const ObjectAddress& object,
                       bool replace) const;
    ApiResponse removeOne(const ApiRequest& request, PgConnection& db,
                          const ObjectAddress& object) const;
    ApiResponse removeMany(const ApiRequest& request, PgConnection& db,
                           const QString& bucket) const;
    ApiResponse sign(const ApiRequest& request, PgConnection& db,
                     const ObjectAddress& object) const;
    ApiResponse signedDownload(const ApiRequest& request, PgConnection& db,
                               const ObjectAddress& object) const;
    ApiResponse authenticatedDownload(const ApiRequest& request, PgConnection& db,
                                      const ObjectAddress& object) const;
    // The object's row, read as `reader` (or as the server itself), and its bytes.
    ApiResponse download(PgConnection& db, const RequestIdentity& reader, bool asServer,
                         const ApiRequest& request, const ObjectAddress& object) const;

    StorageSettings settings_;
    StorageIdentity identity_;
    SignedUrls signedUrls_;
    ObjectFiles files_;
};

} // namespace zestrel::backend
