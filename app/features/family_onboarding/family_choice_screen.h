#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// Where a signed-in user without a family chooses to found one or to join one.
class FamilyChoiceScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit FamilyChoiceScreen(QObject* parent = nullptr);

    Q_INVOKABLE void showCreateFamily();
    Q_INVOKABLE void showJoinFamily();
    // Not awaited and silent: the session ends locally in any case, and the router then
    // moves the user to the sign-in.
    Q_INVOKABLE void signOut();

private:
    static QCoro::Task<void> signOutQuietly();
};

} // namespace zestrel
