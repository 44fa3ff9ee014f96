#include "features/family_onboarding/create_family_screen.h"

#include "core/app_scope.h"
#include "core/error_text.h"
#include "core/providers.h"
#include "core/router/router_provider.h"

#include <optional>
#include <QPointer>

namespace zestrel {

CreateFamilyScreen::CreateFamilyScreen(QObject* parent)
    : QObject(parent) {}

void CreateFamilyScreen::setFamilyName(const QString& name) {
    if (familyName_ == name)
        return;
    familyName_ = name;
    emit familyNameChanged();
}

void CreateFamilyScreen::submit() {
    const QString name = familyName_.trimmed();
    if (busy_ || name.isEmpty())
        return;
    setBusy(true);
    setErrorText({});
    create(name);
}

void CreateFamilyScreen::finish() {
    const auto router = appContainer().read(routerProvider);
    if (router->canPop())
        router->pop();
}

QCoro::Task<void> CreateFamilyScreen::create(QString name) {
    QPointer<CreateFamilyScreen> self(this);
    state::ProviderContainer& container = appContainer();
    const FamilyRepository families = container.read(familyRepositoryProvider);
    std::optional<QString> failure;
    try {
        const QString familyId = co_await families.createFamily(std::move(name));
        if (!self)
            co_return;
        const Family family = co_await families.getFamily(familyId);
        if (!self)
            co_return;
        // Shown before the memberships are reloaded: the code is what the user came for.
        inviteCode_ = family.inviteCode();
        emit inviteCodeChanged();
        container.invalidate(userFamiliesProvider);
        co_await switchActiveFamily(container, familyId);
    } catch (...) {
        failure = zestrel::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure)
        setErrorText(QStringLiteral("Familie konnte nicht erstellt werden: ") + *failure);
    setBusy(false);
}

void CreateFamilyScreen::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void CreateFamilyScreen::setErrorText(const QString& text) {
    if (errorText_ == text)
        return;
    errorText_ = text;
    emit errorTextChanged();
}

} // namespace zestrel
