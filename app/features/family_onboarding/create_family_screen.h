#pragma once

#include "core/screen.h"

#include <QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// Founds a family under the given name, shows its invite code and makes it the active family.
// The success view stays until the user closes the screen, whatever the router does meanwhile.
class CreateFamilyScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(QString familyName READ familyName WRITE setFamilyName NOTIFY familyNameChanged)
    // Empty until the family exists.
    Q_PROPERTY(QString inviteCode READ inviteCode NOTIFY inviteCodeChanged)
    Q_PROPERTY(bool created READ created NOTIFY inviteCodeChanged)

public:
    static constexpr auto view = "features/family_onboarding/CreateFamilyView.qml";

    explicit CreateFamilyScreen(ScreenContext context, QObject* parent = nullptr);

    const QString& familyName() const { return familyName_; }
    void setFamilyName(const QString& name);
    const QString& inviteCode() const { return inviteCode_; }
    bool created() const { return !inviteCode_.isEmpty(); }

    // A blank name does nothing, as does a submit while one is under way or once the family
    // exists. Once the backend has founded the family, it becomes the active one even if the
    // screen is left meanwhile.
    Q_INVOKABLE void submit();
    // Puts the invite code on the clipboard and says so in a notice.
    Q_INVOKABLE void copyInviteCode();
    // Closes the screen, uncovering the page below it.
    Q_INVOKABLE void finish();

signals:
    void familyNameChanged();
    void inviteCodeChanged();

private:
    QCoro::Task<void> create(QString name);

    QString familyName_;
    QString inviteCode_;
};

} // namespace zestrel
