#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// Founds a family under the given name, shows its invite code and makes it the active family.
// The success view stays until the user closes the screen, whatever the router does meanwhile.
class CreateFamilyScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString familyName READ familyName WRITE setFamilyName NOTIFY familyNameChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    // Empty until the family exists.
    Q_PROPERTY(QString inviteCode READ inviteCode NOTIFY inviteCodeChanged)
    Q_PROPERTY(bool created READ created NOTIFY inviteCodeChanged)

public:
    explicit CreateFamilyScreen(QObject* parent = nullptr);

    const QString& familyName() const { return familyName_; }
    void setFamilyName(const QString& name);
    bool busy() const { return busy_; }
    const QString& errorText() const { return errorText_; }
    const QString& inviteCode() const { return inviteCode_; }
    bool created() const { return !inviteCode_.isEmpty(); }

    // A blank name does nothing, as does a submit while one is under way.
    Q_INVOKABLE void submit();
    // Closes the screen, uncovering the page below it.
    Q_INVOKABLE void finish();

signals:
    void familyNameChanged();
    void busyChanged();
    void errorTextChanged();
    void inviteCodeChanged();

private:
    QCoro::Task<void> create(QString name);
    void setBusy(bool busy);
    void setErrorText(const QString& text);

    QString familyName_;
    bool busy_ = false;
    QString errorText_;
    QString inviteCode_;
};

} // namespace zestrel
