#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// The page at "/" until the recipe list takes its place: signing out is all it offers.
class HomePlaceholderScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit HomePlaceholderScreen(QObject* parent = nullptr);

    bool busy() const { return busy_; }

    // Signs out through the app's AuthRepository; the router then shows "/login". A failure
    // becomes a notice.
    Q_INVOKABLE void signOut();

signals:
    void busyChanged();

private:
    QCoro::Task<void> runSignOut();
    void setBusy(bool busy);

    bool busy_ = false;
};

} // namespace zestrel
