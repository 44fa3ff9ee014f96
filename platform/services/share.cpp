/*
 * Opens an existing file in the desktop's default program and returns false when the path is no
 * file or opening fails.
 */
#include "services/share.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace zestrel::services {

bool Share::shareFile(const QString& path, const QString& mimeType, const QString& text) {
    Q_UNUSED(mimeType)
    Q_UNUSED(text)
    if (!QFileInfo(path).isFile())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace zestrel::services
