#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace zestrel::supabase {
class SupabaseClient;
}

namespace zestrel {

// Recipe photos in the backend's storage, and a local copy of every photo shown, so that each
// is downloaded once. Holds no state of its own: the cache is the directory, the backend is
// the client it was made with. Catches nothing.
class PhotoRepository {
public:
    static inline const QString bucket = QStringLiteral("recipe-photos");
    // Seconds a handed-out download address stays valid.
    static constexpr int signedUrlSeconds = 3600;

    // `cacheDirectory` empty: "photo_cache" in the application's data directory.
    explicit PhotoRepository(supabase::SupabaseClient& client, QString cacheDirectory = {})
        : client_(&client)
        , cacheDirectory_(std::move(cacheDirectory)) {}

    // Stores the photo at "<familyId>/<recipeId>/<fileName>", replacing what is there, and
    // forgets the local copy of that path. Returns the object path.
    QCoro::Task<QString> uploadPhoto(QByteArray bytes, QString familyId, QString recipeId,
                                     QString fileName) const;
    // A download address for the object, valid for signedUrlSeconds.
    QCoro::Task<QString> getSignedUrl(QString path) const;
    // The local file of the photo, downloaded first when it is not there yet.
    QCoro::Task<QString> getCachedPhotoFile(QString path) const;

    // Where the local copy of `path` lives (whether or not it exists): the SHA-1 of the path
    // in hex, followed by the extension of its last segment.
    QString localCacheFile(const QString& path) const;
    QString cacheDirectory() const;

private:
    supabase::SupabaseClient& client() const { return *client_; }

    supabase::SupabaseClient* client_;
    QString cacheDirectory_;
};

} // namespace zestrel
