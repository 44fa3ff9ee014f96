#pragma once

#include "core/screen.h"
#include "data/repositories/auth_repository.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// Where a signed-in user without a family chooses to found one or to join one.
class FamilyChoiceScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")

public:
    static constexpr auto view = "features/family_onboarding/FamilyChoiceView.qml";

    explicit FamilyChoiceScreen(ScreenContext context, QObject* parent = nullptr);

    Q_INVOKABLE void showCreateFamily();
    Q_INVOKABLE void showJoinFamily();
    // Not awaited and silent: the session ends locally in any case, and the router then
    // moves the user to the sign-in.
    Q_INVOKABLE void signOut();

private:
    static QCoro::Task<void> signOutQuietly(AuthRepository repository);
};

} // namespace zestrel
