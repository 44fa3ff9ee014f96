#include "features/auth/login_screen.h"

#include "core/providers.h"
#include "features/auth/credential_rules.h"

namespace zestrel {

LoginScreen::LoginScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent) {}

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
    if (busy() || !validate())
        return;
    runBusy({QStringLiteral("Anmeldung fehlgeschlagen: ")},
            [this] { return signIn(email_.trimmed(), password_); });
}

void LoginScreen::showSignup() {
    go(QStringLiteral("/signup"));
}

bool LoginScreen::validate() {
    emailError_ = emailFieldMessage(email_);
    passwordError_ = passwordFieldMessage(password_);
    emit fieldErrorsChanged();
    return emailError_.isEmpty() && passwordError_.isEmpty();
}

QCoro::Task<void> LoginScreen::signIn(QString email, QString password) {
    const AuthRepository repository = container().read(authRepositoryProvider);
    co_await repository.signIn(std::move(email), std::move(password));
}

} // namespace zestrel
