#include "features/family_onboarding/join_family_screen.h"

#include "core/providers.h"

#include <QPointer>

namespace zestrel {

JoinFamilyScreen::JoinFamilyScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent) {}

void JoinFamilyScreen::setCode(const QString& code) {
    if (code_ == code)
        return;
    code_ = code;
    emit codeChanged();
}

void JoinFamilyScreen::submit() {
    const QString code = code_.trimmed();
    if (code.isEmpty())
        return;
    runBusy({QStringLiteral("Beitritt fehlgeschlagen: ungültiger Code oder Fehler ("),
             QStringLiteral(")")},
            [this, code] { return join(code); });
}

QCoro::Task<void> JoinFamilyScreen::join(QString code) {
    QPointer<JoinFamilyScreen> self(this);
    const state::WeakContainer container = context().weakContainer();
    const FamilyRepository families = this->container().read(familyRepositoryProvider);
    const QString familyId = co_await families.joinFamilyByCode(std::move(code));
    // A member now, whether or not the form is still shown: the family becomes the active one.
    if (state::ProviderContainer* live = container.get())
        live->invalidate(userFamiliesProvider);
    co_await switchActiveFamily(container, familyId);
    if (self)
        pop();
}

} // namespace zestrel
