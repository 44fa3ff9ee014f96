#pragma once

#include "core/api_types.h"

#include <optional>
#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace zestrel::backend {

// What an upload request carries, from either encoding: a raw body described by its headers,
// or a multipart form with one file part and optional `cacheControl`, `contentType` and
// `metadata` fields.
struct UploadContent {
    QByteArray bytes;
    QString mimeType;     // "application/octet-stream" when none was given
    QString cacheControl; // as stored and served, e.g. "max-age=3600"; "no-cache" by default
    std::optional<QJsonObject> userMetadata;

    // Throws StorageError InvalidRequest for a malformed form or metadata.
    static UploadContent fromRequest(const ApiRequest& request);
};

} // namespace zestrel::backend
