/*
 * Puts the file on the clipboard as address, optional text and, for images, pixels, then opens it
 * in the default viewer. shareFile() checks the file first and never suspends; its exceptions
 * reach the caller through the task.
 */
#include "services/share.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace zestrel::services {

class Share::Platform {
public:
    void share(const QString& path, const QString& mimeType, const QString& text, QWindow* window) {
        Q_UNUSED(window)
        const QUrl file = QUrl::fromLocalFile(path);
        // The clipboard takes ownership in setMimeData(), so this is not deleted here.
        auto* data = new QMimeData;
        if (mimeType.startsWith(QLatin1String("image/"))) {
            const QImage image(path);
            // An image Qt cannot decode is still shared by its address and text.
            if (!image.isNull())
                data->setImageData(image);
        }
        data->setUrls({file});
        if (!text.isEmpty())
            data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
        // Comes after the clipboard is filled, so the message holds true: the content can be
        // pasted even when no viewer opens.
        if (!QDesktopServices::openUrl(file))
            throw ShareError("Kein Programm zum Anzeigen gefunden. Das Bild liegt in der "
                             "Zwischenablage.");
    }
};

Share::Share(QObject* parent)
    : QObject(parent)
    , platform_(std::make_unique<Platform>()) {}

Share::~Share() = default;

QCoro::Task<void> Share::shareFile(QString path, QString mimeType, QString text,
                                   QPointer<QWindow> window) {
    if (!QFileInfo(path).isFile())
        throw ShareError(QStringLiteral("Die Datei %1 gibt es nicht.").arg(path).toStdString());
    platform_->share(path, mimeType, text, window);
    co_return;
}

} // namespace zestrel::services
