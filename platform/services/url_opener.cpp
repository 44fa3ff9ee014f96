/*
 * Opens valid http and https addresses only; QUrl lowers the scheme's case, so HTTPS passes too.
 */
#include "services/url_opener.h"

#include <QDesktopServices>

namespace zestrel::services {

bool UrlOpener::openUrl(const QUrl& url) {
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace zestrel::services
