#pragma once

#include "core/screen.h"

#include <QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// Registration with name, e-mail and password. Like sign-in it never navigates: when the
// backend returns a session, the router moves the user on; when the address must be
// confirmed first, the confirmation text stays on screen.
class SignupScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    // Field messages of the latest submit; typing leaves them alone.
    Q_PROPERTY(QString nameError READ nameError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString confirmationText READ confirmationText NOTIFY confirmationTextChanged)
    // The latest registration failed because the address has an account: the form offers the
    // way to the sign-in.
    Q_PROPERTY(bool accountExists READ accountExists NOTIFY accountExistsChanged)

public:
    static constexpr auto view = "features/auth/SignupView.qml";

    explicit SignupScreen(ScreenContext context, QObject* parent = nullptr);

    const QString& name() const { return name_; }
    void setName(const QString& name);
    const QString& email() const { return email_; }
    void setEmail(const QString& email);
    const QString& password() const { return password_; }
    void setPassword(const QString& password);
    const QString& nameError() const { return nameError_; }
    const QString& emailError() const { return emailError_; }
    const QString& passwordError() const { return passwordError_; }
    const QString& confirmationText() const { return confirmationText_; }
    bool accountExists() const { return accountExists_; }

    // Does nothing while a registration is under way.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void showLogin();

signals:
    void nameChanged();
    void emailChanged();
    void passwordChanged();
    void fieldErrorsChanged();
    void confirmationTextChanged();
    void accountExistsChanged();

private:
    bool validate();
    QCoro::Task<void> signUp(QString email, QString password, QString name);
    void setConfirmationText(const QString& text);
    void setAccountExists(bool exists);

    QString name_;
    QString email_;
    QString password_;
    QString nameError_;
    QString emailError_;
    QString passwordError_;
    QString confirmationText_;
    bool accountExists_ = false;
};

} // namespace zestrel
