#include "controls/caps_lock_guess.h"

namespace zestrel {

void CapsLockGuess::keyPressed(int key, int modifiers, const QString& text) {
    if (key == Qt::Key_CapsLock) {
        set(!likelyOn_);
        return;
    }
    if (text.size() != 1)
        return;
    const QChar c = text.front();
    // Only letters with two cases tell anything (digits and "ß" do not).
    if (c.toUpper() == c.toLower())
        return;
    const bool shift = modifiers & Qt::ShiftModifier;
    set(c.isUpper() != shift);
}

void CapsLockGuess::set(bool on) {
    if (likelyOn_ == on)
        return;
    likelyOn_ = on;
    emit likelyOnChanged();
}

} // namespace zestrel
