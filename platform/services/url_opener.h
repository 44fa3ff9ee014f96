#pragma once

#include <QObject>
#include <QUrl>

namespace zestrel::services {

// Opens web addresses in the system browser.
class UrlOpener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False for anything that is not an absolute http(s) address, or when the system refused.
    Q_INVOKABLE bool openUrl(const QUrl& url);
};

} // namespace zestrel::services
