import QtQuick
import QtQuick.Templates as T
import Zestrel

// What every button adds to the template's pointer, keyboard and accessibility handling: Return
// and Enter press it like Space (once per key press, never on the key's auto-repeat), and a click does not take the focus, so a
// focused button was reached with the keyboard. How it looks is up to the button built on it.
// The screen reader's press (and toggle) acts as a click: Qt 6.4's template leaves the press of
// a button unanswered and toggles a checkable one even while disabled. A disabled button ignores
// clicks, keys and the screen reader alike.
T.Button {
    id: control

    // One of a set of which exactly one is checked (autoExclusive, or in an exclusive group).
    property bool exclusive: autoExclusive

    hoverEnabled: true
    focusPolicy: Theme.tabFocus
    font.pixelSize: Theme.bodySize

    Accessible.name: text
    Accessible.onPressAction: pressByScreenReader()
    Accessible.onToggleAction: pressByScreenReader()

    function pressByScreenReader() {
        if (!enabled)
            return
        // a chosen one of exclusive buttons stays chosen, as on a click
        if (checkable && !(checked && exclusive)) {
            toggle()
            toggled()
        }
        clicked()
    }

    function pressByKey(event) {
        // Checkable buttons toggle on Space only, as the template does.
        if (checkable)
            return
        event.accepted = true
        if (!event.isAutoRepeat)
            clicked()
    }

    Keys.onReturnPressed: event => control.pressByKey(event)
    Keys.onEnterPressed: event => control.pressByKey(event)
    // A held Space repeats press and release; only the first press and the last release count.
    Keys.onPressed: event => { if (event.key === Qt.Key_Space && event.isAutoRepeat) event.accepted = true }
    Keys.onReleased: event => { if (event.key === Qt.Key_Space && event.isAutoRepeat) event.accepted = true }

    HoverHandler {
        cursorShape: Theme.pointingCursor
    }
}
