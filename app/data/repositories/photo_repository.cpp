#include "data/repositories/photo_repository.h"

#include "supabase/supabase_client.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

namespace zestrel {

namespace {

// Whole or not at all: a download cut short must not pass for a photo on the next start. Runs on
// a worker thread; gives the reason of a failure, empty on success.
QString writeAtomically(const QString& file, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return QStringLiteral("Ordner kann nicht angelegt werden");
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return out.errorString();
    return {};
}

} // namespace

QString PhotoRepository::cacheDirectory() const {
    if (!cacheDirectory_.isEmpty())
        return cacheDirectory_;
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/photo_cache");
}

QString PhotoRepository::localCacheFile(const QString& path) const {
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1);
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    return QDir(cacheDirectory()).filePath(QString::fromLatin1(digest.toHex()) + extension);
}

QCoro::Task<QString> PhotoRepository::uploadPhoto(QByteArray bytes, QString familyId,
                                                  QString recipeId, QString fileName) const {
    const QString path = familyId + QLatin1Char('/') + recipeId + QLatin1Char('/') + fileName;
    const QString cached = localCacheFile(path);
    supabase::FileOptions options;
    options.cacheControl = QStringLiteral("3600");
    options.upsert = true;
    co_await client().storage().from(bucket).upload(path, std::move(bytes), options);
    // The next display fetches the new photo; a failed upload keeps the old copy.
    QFile::remove(cached);
    co_return path;
}

QCoro::Task<QString> PhotoRepository::getSignedUrl(QString path) const {
    const QUrl url =
        co_await client().storage().from(bucket).createSignedUrl(std::move(path), signedUrlSeconds);
    co_return url.toString(QUrl::FullyEncoded);
}

QCoro::Task<QString> PhotoRepository::getCachedPhotoFile(QString path) const {
    const QString file = localCacheFile(path);
    if (QFileInfo::exists(file))
        co_return file;
    const std::shared_ptr<supabase::HttpClient> http = client().httpClient();
    // A fresh address every time: an expired one is never kept.
    const QString address = co_await getSignedUrl(path);
    supabase::HttpRequest request;
    request.url = QUrl(address);
    supabase::HttpResponse response = co_await http->send(std::move(request));
    if (response.status != 200)
        throw std::runtime_error(QStringLiteral("Foto konnte nicht geladen werden (%1)")
                                     .arg(response.status)
                                     .toStdString());
    // A photo may be megabytes: the GUI thread does not wait for the disk.
    const QString failure = co_await QtConcurrent::run(writeAtomically, file, response.body);
    if (!failure.isEmpty())
        throw std::runtime_error(QStringLiteral("Foto konnte nicht gespeichert werden (%1): %2")
                                     .arg(file, failure)
                                     .toStdString());
    co_return file;
}

} // namespace zestrel
