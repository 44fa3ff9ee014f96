#pragma once

#include "core/screen.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// A page whose screen is not built yet ("Demnächst verfügbar" and its location), or a location
// without a page.
class PlaceholderScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)

public:
    static constexpr auto view = "shell/PlaceholderView.qml";

    explicit PlaceholderScreen(ScreenContext context, QObject* parent = nullptr);
    PlaceholderScreen(ScreenContext context, QString title, QString message,
                      QObject* parent = nullptr);

    const QString& title() const { return title_; }
    const QString& message() const { return message_; }

    Q_INVOKABLE void goHome();

private:
    QString title_;
    QString message_;
};

} // namespace zestrel
