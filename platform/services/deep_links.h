#pragma once

#include <QObject>
#include <QUrl>

namespace zestrel::services {

// Links that open the application. The desktop builds register no URL scheme, so nothing
// arrives; the signal is there for the authentication to listen to.
class DeepLinks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void linkReceived(const QUrl& link);
};

} // namespace zestrel::services
