import QtQuick
import QtQuick.Templates as T
import Zestrel

// A filled text field with a floating label: the label sits in the field while it is empty and
// moves up once the field has focus or text. A 2-unit border in the primary colour shows focus;
// idle, a faint one keeps the field apart from a card of the same fill. The field itself is the
// editor screen readers see, named by its label; a password field says so by itself. A right
// click (or the menu key, or Shift+F10) focuses it and opens the usual edit menu.
T.TextField {
    id: field

    property string label
    readonly property bool raised: activeFocus || text.length > 0 || preeditText.length > 0
    // Guessed from the letters typed (CapsLockGuess); shown under password fields.
    readonly property bool capsLockLikely: capsLock.likelyOn
    // The selection stays while the edit menu has the focus, so it can be cut or copied.
    property bool menuOpen: false

    implicitWidth: 280
    implicitHeight: Theme.fieldHeight
    leftPadding: Theme.fieldPaddingH
    rightPadding: Theme.fieldPaddingH
    topPadding: label.length > 0 ? Theme.fieldTopPaddingRaised : Theme.fieldPaddingV
    bottomPadding: label.length > 0 ? Theme.fieldTextBottomPadding : Theme.fieldPaddingV
    verticalAlignment: TextInput.AlignVCenter
    hoverEnabled: true
    selectByMouse: true
    color: Theme.foreground
    selectionColor: Theme.primary
    selectedTextColor: Theme.textOnPrimary
    font.pixelSize: Theme.fieldTextSize
    passwordCharacter: "•"
    persistentSelection: menuOpen

    Accessible.name: label.length > 0 ? label : placeholderText

    Keys.onPressed: event => {
        capsLock.keyPressed(event.key, event.modifiers, event.text)
        if (event.key === Qt.Key_Menu
                || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            event.accepted = true
            field.openMenu()
        }
    }

    function openMenu() {
        forceActiveFocus(Qt.MouseFocusReason)
        menuOpen = true
        // Compiled on first use: every form has fields, few open their menu.
        Qt.createComponent("FieldMenu.qml").createObject(field, { editor: field, parent: field }).popup()
    }

    CapsLockGuess {
        id: capsLock
    }
    TapHandler {
        acceptedButtons: Theme.rightButton
        // Takes the press, so the editor keeps the selection it lands on; opens on the press,
        // as desktop menus do.
        gesturePolicy: TapHandler.WithinBounds
        onPressedChanged: if (pressed)
                              field.openMenu()
    }

    background: Rectangle {
        radius: Theme.fieldRadius
        color: Theme.container
        border.color: field.activeFocus ? Theme.primary : Theme.cardBorder
        border.width: field.activeFocus ? 2 : 1
        opacity: field.enabled ? 1 : Theme.disabledOpacity

        Text {
            x: Theme.fieldPaddingH
            y: field.raised ? Theme.fieldLabelRaisedY : (parent.height - height) / 2
            text: field.label
            textFormat: Text.PlainText
            color: field.activeFocus ? Theme.primary : Theme.textOnSurfaceVariant
            font.pixelSize: field.raised ? Theme.captionSize : Theme.fieldTextSize

            Behavior on y {
                NumberAnimation { duration: Theme.shortAnimation; easing.type: Theme.easeOut }
            }
        }
    }
}
