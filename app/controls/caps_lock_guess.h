#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zestrel {

// Whether Caps Lock is probably on. Qt has no portable way to ask the keyboard, so this reads
// the keys typed: a letter that arrives in capitals without Shift held (or in small letters with
// Shift held) means Caps Lock is on, one that matches Shift means it is off; a press of Caps
// Lock itself flips the guess. Until the first letter the guess is "off".
class CapsLockGuess : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool likelyOn READ likelyOn NOTIFY likelyOnChanged)

public:
    using QObject::QObject;

    bool likelyOn() const { return likelyOn_; }

    // A key press as Keys.onPressed sees it: key, modifiers and the text it types.
    Q_INVOKABLE void keyPressed(int key, int modifiers, const QString& text);

signals:
    void likelyOnChanged();

private:
    void set(bool on);

    bool likelyOn_ = false;
};

} // namespace zestrel
