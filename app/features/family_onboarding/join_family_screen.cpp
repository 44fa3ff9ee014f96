#include "features/family_onboarding/join_family_screen.h"

#include "core/app_scope.h"
#include "core/error_text.h"
#include "core/providers.h"
#include "core/router/router_provider.h"

#include <optional>
#include <QPointer>

namespace zestrel {

JoinFamilyScreen::JoinFamilyScreen(QObject* parent)
    : QObject(parent) {}

void JoinFamilyScreen::setCode(const QString& code) {
    if (code_ == code)
        return;
    code_ = code;
    emit codeChanged();
}

void JoinFamilyScreen::submit() {
    const QString code = code_.trimmed();
    if (busy_ || code.isEmpty())
        return;
    setBusy(true);
    setErrorText({});
    join(code);
}

QCoro::Task<void> JoinFamilyScreen::join(QString code) {
    QPointer<JoinFamilyScreen> self(this);
    state::ProviderContainer& container = appContainer();
    const FamilyRepository families = container.read(familyRepositoryProvider);
    std::optional<QString> failure;
    try {
        const QString familyId = co_await families.joinFamilyByCode(std::move(code));
        if (!self)
            co_return;
        container.invalidate(userFamiliesProvider);
        co_await switchActiveFamily(container, familyId);
    } catch (...) {
        failure = zestrel::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        setErrorText(QStringLiteral("Beitritt fehlgeschlagen: ungültiger Code oder Fehler (") +
                     *failure + QLatin1Char(')'));
        setBusy(false);
        co_return;
    }
    // Cleared before closing: popping destroys this screen along with its view.
    setBusy(false);
    const auto router = container.read(routerProvider);
    if (router->canPop())
        router->pop();
}

void JoinFamilyScreen::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void JoinFamilyScreen::setErrorText(const QString& text) {
    if (errorText_ == text)
        return;
    errorText_ = text;
    emit errorTextChanged();
}

} // namespace zestrel
