#include "features/auth/signup_screen.h"

#include "core/providers.h"
#include "features/auth/credential_rules.h"

#include <QPointer>

namespace zestrel {

SignupScreen::SignupScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent) {}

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
    if (busy() || !validate())
        return;
    setConfirmationText({});
    runBusy({QStringLiteral("Registrierung fehlgeschlagen: ")},
            [this] { return signUp(email_.trimmed(), password_, name_.trimmed()); });
}

void SignupScreen::showLogin() {
    go(QStringLiteral("/login"));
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
    const AuthRepository repository = container().read(authRepositoryProvider);
    co_await repository.signUp(std::move(email), std::move(password), std::move(name));
    if (self)
        setConfirmationText(QStringLiteral("Konto erstellt. Falls E-Mail-Bestätigung aktiv ist, "
                                           "prüfe dein Postfach und melde dich dann an."));
}

void SignupScreen::setConfirmationText(const QString& text) {
    if (confirmationText_ == text)
        return;
    confirmationText_ = text;
    emit confirmationTextChanged();
}

} // namespace zestrel
