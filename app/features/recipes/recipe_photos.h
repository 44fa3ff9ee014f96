#pragma once

#include "core/screen.h"
#include "state/provider_container.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

namespace zestrel {

// The local files of the recipe photos a screen shows, through the photo cache
// (PhotoRepository::getCachedPhotoFile): each RecipePhoto asks for its path, and the download
// starts on the first ask only. Views bind to `revision` to hear of finished downloads.
class RecipePhotos : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a screen's")
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    enum Status { NoPhoto, Loading, Ready, Failed };
    Q_ENUM(Status)

    explicit RecipePhotos(state::WeakContainer container, QObject* parent = nullptr);

    int revision() const { return revision_; }
    // Starts the download on first use.
    Q_INVOKABLE zestrel::RecipePhotos::Status status(const QString& photoPath);
    // The local file once Ready, else empty.
    Q_INVOKABLE QUrl fileUrl(const QString& photoPath) const;

signals:
    void revisionChanged();

private:
    QCoro::Task<void> fetch(QString photoPath);

    struct Entry {
        Status status = Loading;
        QUrl file;
    };
    state::WeakContainer container_;
    QHash<QString, Entry> entries_;
    int revision_ = 0;
};

} // namespace zestrel
