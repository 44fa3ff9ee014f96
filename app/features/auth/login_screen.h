#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// Sign-in with e-mail and password. It never navigates: the auth event of a successful
// sign-in lets the router move the user on.
class LoginScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    // Field messages of the latest submit; typing leaves them alone.
    Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit LoginScreen(QObject* parent = nullptr);

    const QString& email() const { return email_; }
    void setEmail(const QString& email);
    const QString& password() const { return password_; }
    void setPassword(const QString& password);
    const QString& emailError() const { return emailError_; }
    const QString& passwordError() const { return passwordError_; }
    bool busy() const { return busy_; }
    const QString& errorText() const { return errorText_; }

    // Does nothing while a sign-in is under way.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void showSignup();

signals:
    void emailChanged();
    void passwordChanged();
    void fieldErrorsChanged();
    void busyChanged();
    void errorTextChanged();

private:
    bool validate();
    QCoro::Task<void> signIn(QString email, QString password);
    void setBusy(bool busy);
    void setErrorText(const QString& text);

    QString email_;
    QString password_;
    QString emailError_;
    QString passwordError_;
    bool busy_ = false;
    QString errorText_;
};

} // namespace zestrel
