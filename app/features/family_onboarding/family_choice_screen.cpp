#include "features/family_onboarding/family_choice_screen.h"

#include "core/app_scope.h"
#include "core/providers.h"
#include "core/router/router_provider.h"

namespace zestrel {

FamilyChoiceScreen::FamilyChoiceScreen(QObject* parent)
    : QObject(parent) {}

void FamilyChoiceScreen::showCreateFamily() {
    appContainer().read(routerProvider)->push(QStringLiteral("/family/create"));
}

void FamilyChoiceScreen::showJoinFamily() {
    appContainer().read(routerProvider)->push(QStringLiteral("/family/join"));
}

void FamilyChoiceScreen::signOut() {
    signOutQuietly();
}

QCoro::Task<void> FamilyChoiceScreen::signOutQuietly() {
    // The screen is gone by the time the server answers, so nothing here touches it.
    const AuthRepository repository = appContainer().read(authRepositoryProvider);
    try {
        co_await repository.signOut();
    } catch (...) {
    }
}

} // namespace zestrel
