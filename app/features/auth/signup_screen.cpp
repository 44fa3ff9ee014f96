/*
 * Holds the registration form's state and runs the registration. A submit checks the fields,
 * clears the outcome of the previous attempt and starts a coroutine through runBusy. That
 * coroutine ends in a confirmation text, or in an exception that may first set the flag for an
 * existing account.
 */
#include "features/auth/signup_screen.h"

#include "core/providers.h"
#include "features/auth/credential_rules.h"
#include "features/auth/remembered_email.h"
#include "supabase/errors.h"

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
    // Both outcomes are reset only after validation, so a submit with a field error leaves the
    // earlier ones standing.
    setConfirmationText({});
    setAccountExists(false);
    // Name and address go out trimmed, the password exactly as typed.
    runBusy({QStringLiteral("Registrierung fehlgeschlagen: ")},
            [this] { return signUp(email_.trimmed(), password_, name_.trimmed()); });
}

void SignupScreen::showLogin() {
    go(QStringLiteral("/login"));
}

bool SignupScreen::validate() {
    // All three checks run before the result is formed, so every faulty field gets its message in
    // one submit.
    nameError_ = nameFieldMessage(name_);
    emailError_ = emailFieldMessage(email_);
    passwordError_ = passwordFieldMessage(password_);
    emit fieldErrorsChanged();
    return nameError_.isEmpty() && emailError_.isEmpty() && passwordError_.isEmpty();
}

QCoro::Task<void> SignupScreen::signUp(QString email, QString password, QString name) {
    QPointer<SignupScreen> self(this);
    // The weak container and the repository are obtained up front, since the screen may be gone
    // after the first wait.
    const state::WeakContainer container = context().weakContainer();
    const AuthRepository repository = this->container().read(authRepositoryProvider);
    try {
        co_await repository.signUp(email, std::move(password), std::move(name));
    } catch (const supabase::AuthError& error) {
        // Only these two codes mark the address as taken; the flag is skipped if the screen has
        // gone.
        if (self && (error.code() == QLatin1String("user_already_exists") ||
                     error.code() == QLatin1String("email_exists")))
            setAccountExists(true);
        // Rethrown in every case, so the failure still reaches runBusy, and neither the address is
        // stored nor the confirmation shown.
        throw;
    }
    co_await rememberEmail(container, std::move(email));
    // The address is kept even if the screen closed meanwhile; the text needs the screen.
    if (self)
        setConfirmationText(QStringLiteral("Konto erstellt. Falls E-Mail-Bestätigung aktiv ist, "
                                           "prüfe dein Postfach und melde dich dann an."));
}

void SignupScreen::setAccountExists(bool exists) {
    if (accountExists_ == exists)
        return;
    accountExists_ = exists;
    emit accountExistsChanged();
}

void SignupScreen::setConfirmationText(const QString& text) {
    if (confirmationText_ == text)
        return;
    confirmationText_ = text;
    emit confirmationTextChanged();
}

} // namespace zestrel
