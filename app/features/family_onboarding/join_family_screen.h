#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// Joins a family by its invite code, makes it the active family and closes itself.
class JoinFamilyScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit JoinFamilyScreen(QObject* parent = nullptr);

    const QString& code() const { return code_; }
    void setCode(const QString& code);
    bool busy() const { return busy_; }
    const QString& errorText() const { return errorText_; }

    // A blank code does nothing, as does a submit while one is under way. The code goes out
    // as typed apart from surrounding blanks; its letter case is the backend's matter.
    Q_INVOKABLE void submit();

signals:
    void codeChanged();
    void busyChanged();
    void errorTextChanged();

private:
    QCoro::Task<void> join(QString code);
    void setBusy(bool busy);
    void setErrorText(const QString& text);

    QString code_;
    bool busy_ = false;
    QString errorText_;
};

} // namespace zestrel
