#include "features/recipes/recipe_photos.h"

#include "core/providers.h"

#include <QPointer>

namespace zestrel {

RecipePhotos::RecipePhotos(state::WeakContainer container, QObject* parent)
    : QObject(parent)
    , container_(std::move(container)) {}

RecipePhotos::Status RecipePhotos::status(const QString& photoPath) {
    if (photoPath.isEmpty())
        return NoPhoto;
    const auto it = entries_.constFind(photoPath);
    if (it != entries_.constEnd())
        return it->status;
    entries_.insert(photoPath, Entry{});
    // Not from inside the binding that asked: a file already cached would answer at once.
    QMetaObject::invokeMethod(
        this, [this, photoPath] { fetch(photoPath); }, Qt::QueuedConnection);
    return Loading;
}

QUrl RecipePhotos::fileUrl(const QString& photoPath) const {
    return entries_.value(photoPath).file;
}

QCoro::Task<void> RecipePhotos::fetch(QString photoPath) {
    QPointer<RecipePhotos> self(this);
    Entry result{.status = Failed, .file = {}};
    try {
        state::ProviderContainer* live = container_.get();
        if (!live)
            co_return;
        const PhotoRepository photos = live->read(photoRepositoryProvider);
        const QString file = co_await photos.getCachedPhotoFile(photoPath);
        if (!file.isEmpty())
            result = Entry{.status = Ready, .file = QUrl::fromLocalFile(file)};
    } catch (const std::exception&) {
        // A photo that cannot be had shows the broken-image placeholder, without a message.
    }
    if (!self)
        co_return;
    entries_.insert(photoPath, result);
    ++revision_;
    emit revisionChanged();
}

} // namespace zestrel
