#include "features/auth/login_screen.h"

#include "core/app_scope.h"
#include "core/error_text.h"
#include "core/providers.h"
#include "core/router/router_provider.h"
#include "features/auth/credential_rules.h"

#include <optional>
#include <QPointer>

namespace zestrel {

LoginScreen::LoginScreen(QObject* parent)
    : QObject(parent) {}

void LoginScreen::setEmail(const QString& email) {
    if (email_ == email)
        return;
    email_ = email;
    emit emailChanged();
}

void LoginScreen::setPassword(const QString& password) {
    if (password_ == password)
        return;
    password_ = password;
    emit passwordChanged();
}

void LoginScreen::submit() {
    if (busy_ || !validate())
        return;
    setBusy(true);
    setErrorText({});
    signIn(email_.trimmed(), password_);
}

void LoginScreen::showSignup() {
    appContainer().read(routerProvider)->go(QStringLiteral("/signup"));
}

bool LoginScreen::validate() {
    emailError_ = emailFieldMessage(email_);
    passwordError_ = passwordFieldMessage(password_);
    emit fieldErrorsChanged();
    return emailError_.isEmpty() && passwordError_.isEmpty();
}

QCoro::Task<void> LoginScreen::signIn(QString email, QString password) {
    QPointer<LoginScreen> self(this);
    const AuthRepository repository = appContainer().read(authRepositoryProvider);
    std::optional<QString> failure;
    try {
        co_await repository.signIn(std::move(email), std::move(password));
    } catch (...) {
        failure = zestrel::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure)
        setErrorText(QStringLiteral("Anmeldung fehlgeschlagen: ") + *failure);
    setBusy(false);
}

void LoginScreen::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void LoginScreen::setErrorText(const QString& text) {
    if (errorText_ == text)
        return;
    errorText_ = text;
    emit errorTextChanged();
}

} // namespace zestrel
