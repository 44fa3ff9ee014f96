#include "features/auth/signup_screen.h"

#include "core/app_scope.h"
#include "core/error_text.h"
#include "core/providers.h"
#include "core/router/router_provider.h"
#include "features/auth/credential_rules.h"

#include <optional>
#include <QPointer>

namespace zestrel {

SignupScreen::SignupScreen(QObject* parent)
    : QObject(parent) {}

void SignupScreen::setName(const QString& name) {
    if (name_ == name)
        return;
    name_ = name;
    emit nameChanged();
}

void SignupScreen::setEmail(const QString& email) {
    if (email_ == email)
        return;
    email_ = email;
    emit emailChanged();
}

void SignupScreen::setPassword(const QString& password) {
    if (password_ == password)
        return;
    password_ = password;
    emit passwordChanged();
}

void SignupScreen::submit() {
    if (busy_ || !validate())
        return;
    setBusy(true);
    setErrorText({});
    setConfirmationText({});
    signUp(email_.trimmed(), password_, name_.trimmed());
}

void SignupScreen::showLogin() {
    appContainer().read(routerProvider)->go(QStringLiteral("/login"));
}

bool SignupScreen::validate() {
    nameError_ = nameFieldMessage(name_);
    emailError_ = emailFieldMessage(email_);
    passwordError_ = passwordFieldMessage(password_);
    emit fieldErrorsChanged();
    return nameError_.isEmpty() && emailError_.isEmpty() && passwordError_.isEmpty();
}

QCoro::Task<void> SignupScreen::signUp(QString email, QString password, QString name) {
    QPointer<SignupScreen> self(this);
    const AuthRepository repository = appContainer().read(authRepositoryProvider);
    std::optional<QString> failure;
    try {
        co_await repository.signUp(std::move(email), std::move(password), std::move(name));
    } catch (...) {
        failure = zestrel::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure)
        setErrorText(QStringLiteral("Registrierung fehlgeschlagen: ") + *failure);
    else
        setConfirmationText(QStringLiteral("Konto erstellt. Falls E-Mail-Bestätigung aktiv ist, "
                                           "prüfe dein Postfach und melde dich dann an."));
    setBusy(false);
}

void SignupScreen::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void SignupScreen::setErrorText(const QString& text) {
    if (errorText_ == text)
        return;
    errorText_ = text;
    emit errorTextChanged();
}

void SignupScreen::setConfirmationText(const QString& text) {
    if (confirmationText_ == text)
        return;
    confirmationText_ = text;
    emit confirmationTextChanged();
}

} // namespace zestrel
