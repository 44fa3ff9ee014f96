#include "features/family_onboarding/family_choice_screen.h"

#include "core/providers.h"

namespace zestrel {

FamilyChoiceScreen::FamilyChoiceScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent) {}

void FamilyChoiceScreen::showCreateFamily() {
    push(QStringLiteral("/family/create"));
}

void FamilyChoiceScreen::showJoinFamily() {
    push(QStringLiteral("/family/join"));
}

void FamilyChoiceScreen::signOut() {
    signOutQuietly(container().read(authRepositoryProvider));
}

// Static, with the repository as its own: the screen is gone by the time the server answers.
QCoro::Task<void> FamilyChoiceScreen::signOutQuietly(AuthRepository repository) {
    try {
        co_await repository.signOut();
    } catch (...) {
    }
}

} // namespace zestrel
