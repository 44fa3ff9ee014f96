#pragma once

#include "http_client.h"

#include <functional>
#include <memory>
#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace zestrel::supabase {

// What every storage request needs from the client: where, which key, which bearer.
struct StorageContext {
    QUrl storageUrl; // "<base>/storage/v1"
    QByteArray apiKey;
    std::shared_ptr<HttpClient> http;
    // The bearer for the request: the user's access token, else the API key.
    std::function<QCoro::Task<QByteArray>()> bearerToken;
};

struct FileOptions {
    // Empty: looked up from the extension of the object path (contentTypeForPath).
    QString contentType;
    // Seconds the stored object may be cached by whoever downloads it.
    QString cacheControl = QStringLiteral("3600");
    // Replace an object already stored under the path instead of failing.
    bool upsert = false;
};

struct UploadResult {
    QString id;       // the stored object's id
    QString path;     // the object path inside the bucket
    QString fullPath; // "<bucket>/<path>"
};

// The MIME type for a file name or object path, from the extension of its last segment
// (case-insensitive); "application/octet-stream" when there is none or it is not known.
QString contentTypeForPath(const QString& path);

// The objects of one bucket. A value; cheap to copy. Failures of the storage throw
// StorageError; when no answer arrives at all, the HTTP client's NetworkError comes through.
class StorageBucket {
public:
    StorageBucket(std::shared_ptr<const StorageContext> context, QString bucketId);

    const QString& bucketId() const { return bucketId_; }

    // A multipart upload; leading, trailing and repeated '/' in `path` are dropped.
    QCoro::Task<UploadResult> upload(QString path, QByteArray data, FileOptions options = {}) const;
    // A download address valid for `expiresInSeconds` that needs no headers.
    QCoro::Task<QUrl> createSignedUrl(QString path, int expiresInSeconds) const;
    // The object's bytes, read as the current user.
    QCoro::Task<QByteArray> download(QString path) const;
    // Removes the objects; answers with the names of those that were removed (objects that do
    // not exist or may not be removed are left out, as the storage does).
    QCoro::Task<QStringList> remove(QStringList paths) const;

private:
    QUrl objectUrl(const QString& prefix, const QString& path) const;
    QCoro::Task<HttpResponse> send(HttpRequest request) const;

    std::shared_ptr<const StorageContext> context_;
    QString bucketId_;
};

// The storage service of the backend client.
class StorageClient {
public:
    explicit StorageClient(std::shared_ptr<const StorageContext> context);

    StorageBucket from(QString bucketId) const;

private:
    std::shared_ptr<const StorageContext> context_;
};

} // namespace zestrel::supabase
