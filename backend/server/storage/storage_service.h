#pragma once

#include "core/api_types.h"
#include "core/jwt.h"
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

private:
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
