#pragma once

#include "core/screen.h"

#include <QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// Sign-in with e-mail and password. It never navigates: the auth event of a successful
// sign-in lets the router move the user on. The e-mail field starts with the address of the
// latest sign-in or registration, which a successful one keeps for next time.
class LoginScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    // Field messages of the latest submit; typing leaves them alone.
    Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged)

public:
    static constexpr auto view = "features/auth/LoginView.qml";

    explicit LoginScreen(ScreenContext context, QObject* parent = nullptr);

    const QString& email() const { return email_; }
    void setEmail(const QString& email);
    const QString& password() const { return password_; }
    void setPassword(const QString& password);
    const QString& emailError() const { return emailError_; }
    const QString& passwordError() const { return passwordError_; }

    // Does nothing while a sign-in is under way.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void showSignup();

signals:
    void emailChanged();
    void passwordChanged();
    void fieldErrorsChanged();

private:
    bool validate();
    QCoro::Task<void> signIn(QString email, QString password);

    QString email_;
    QString password_;
    QString emailError_;
    QString passwordError_;
};

} // namespace zestrel
