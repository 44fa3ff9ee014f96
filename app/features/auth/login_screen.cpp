/*
 * Holds the sign-in form's state and runs the sign-in. A submit validates both fields, then hands
 * a coroutine to runBusy; once the repository has accepted the credentials, the address is stored
 * for the next form.
 */
#include "features/auth/login_screen.h"

#include "core/providers.h"
#include "features/auth/credential_rules.h"
#include "features/auth/remembered_email.h"

namespace zestrel {

LoginScreen::LoginScreen(ScreenContext context, QObject* parent)
    : Screen(std::move(context), parent) {
    // The parameter of the same name has been moved from, so the member function is called through
    // this.
    if (state::ProviderContainer* live = this->context().container())
        email_ = rememberedEmail(*live);
}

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
    // Testing busy() first leaves the field messages untouched during a running sign-in.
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
    // Taken before the wait, because the screen may not exist when the address is stored. A failed
    // sign-in throws past that step, so its address is not kept.
    const state::WeakContainer container = context().weakContainer();
    const AuthRepository repository = this->container().read(authRepositoryProvider);
    co_await repository.signIn(email, std::move(password));
    // The page is usually gone by now: the router moved the user on.
    co_await rememberEmail(container, std::move(email));
}

} // namespace zestrel
