#pragma once

#include "core/screen.h"

#include <QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// Joins a family by its invite code, makes it the active family, closes itself and names the
// family in a notice.
class JoinFamilyScreen : public Screen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)

public:
    static constexpr auto view = "features/family_onboarding/JoinFamilyView.qml";

    explicit JoinFamilyScreen(ScreenContext context, QObject* parent = nullptr);

    const QString& code() const { return code_; }
    void setCode(const QString& code);

    // A blank code does nothing, as does a submit while one is under way. The code goes out
    // as typed apart from surrounding blanks; its letter case is the backend's matter. Once
    // joined, the family becomes the active one even if the screen is left meanwhile.
    Q_INVOKABLE void submit();

signals:
    void codeChanged();

private:
    QCoro::Task<void> join(QString code);
    static QCoro::Task<void> announceJoined(state::WeakContainer container, QString familyId);

    QString code_;
};

} // namespace zestrel
