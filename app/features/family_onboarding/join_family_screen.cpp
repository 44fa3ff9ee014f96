#include "features/family_onboarding/join_family_screen.h"

#include "core/providers.h"
#include "core/ui_service.h"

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
    // The failure's own text says what went wrong ("Ungültiger Einladungscode"); a guess in
    // front of it would only repeat it.
    runBusy({QStringLiteral("Beitritt fehlgeschlagen: ")}, [this, code] { return join(code); });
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
    co_await announceJoined(container, familyId);
}

// A notice, since the form is gone by now: a user who pasted a code learns whose family it was.
QCoro::Task<void> JoinFamilyScreen::announceJoined(state::WeakContainer container,
                                                   QString familyId) {
    state::ProviderContainer* live = container.get();
    if (!live)
        co_return;
    const FamilyRepository families = live->read(familyRepositoryProvider);
    QString text = QStringLiteral("Du bist der Familie beigetreten.");
    try {
        const Family family = co_await families.getFamily(familyId);
        text = QStringLiteral("Du bist der Familie „%1“ beigetreten.").arg(family.name());
    } catch (const std::exception&) {
        // The membership stands; only its name could not be read.
    }
    if ((live = container.get()))
        live->read(uiServiceProvider)->showNotice(text);
}

} // namespace zestrel
