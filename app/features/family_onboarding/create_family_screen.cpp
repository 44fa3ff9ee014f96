#include "features/family_onboarding/create_family_screen.h"

#include "core/platform_services.h"
#include "core/providers.h"
#include "core/ui_service.h"

#include <QPointer>

namespace zestrel {

CreateFamilyScreen::CreateFamilyScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent) {}

void CreateFamilyScreen::setFamilyName(const QString& name) {
    if (familyName_ == name)
        return;
    familyName_ = name;
    emit familyNameChanged();
}

void CreateFamilyScreen::submit() {
    // Founded already: a second submit (Return in the field, say) must not found another one.
    if (created())
        return;
    const QString name = familyName_.trimmed();
    if (name.isEmpty())
        return;
    runBusy({QStringLiteral("Familie konnte nicht erstellt werden: ")},
            [this, name] { return create(name); });
}

void CreateFamilyScreen::copyInviteCode() {
    if (!created())
        return;
    container().read(clipboardProvider)->setText(inviteCode_);
    if (auto ui = this->ui())
        ui->showNotice(QStringLiteral("Code kopiert"));
}

void CreateFamilyScreen::finish() {
    pop();
}

QCoro::Task<void> CreateFamilyScreen::create(QString name) {
    QPointer<CreateFamilyScreen> self(this);
    const state::WeakContainer container = context().weakContainer();
    const FamilyRepository families = this->container().read(familyRepositoryProvider);
    const QString familyId = co_await families.createFamily(std::move(name));
    const Family family = co_await families.getFamily(familyId);
    // Shown before the memberships are reloaded: the code is what the user came for.
    if (self) {
        inviteCode_ = family.inviteCode();
        emit inviteCodeChanged();
    }
    // The family exists now, so it becomes the active one whether or not the form is still
    // shown: a user who left it must not stay without a family and found a second one.
    if (state::ProviderContainer* live = container.get())
        live->invalidate(userFamiliesProvider);
    co_await switchActiveFamily(container, familyId);
}

} // namespace zestrel
