import QtQuick
import QtQuick.Templates as T
import Zestrel

// Multi-line plain text (a recipe's steps) with its label above the text. Tab leaves the field
// as in every other control; the text is never read as markup. A right click (or the menu key,
// or Shift+F10) focuses it and opens the usual edit menu. Without a label it is compact: one
// line high when empty, growing with its text.
T.TextArea {
    id: control

    property string label
    // The selection stays while the edit menu has the focus, so it can be cut or copied.
    property bool menuOpen: false

    implicitWidth: 280
    implicitHeight: Math.max(label.length > 0 ? Theme.textAreaHeight : 0,
                             contentHeight + topPadding + bottomPadding)
    leftPadding: Theme.fieldPaddingH
    rightPadding: Theme.fieldPaddingH
    topPadding: label.length > 0 ? Theme.fieldTopPaddingRaised : Theme.fieldPaddingV
    bottomPadding: Theme.fieldPaddingV
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    hoverEnabled: true
    selectByMouse: true
    color: Theme.foreground
    selectionColor: Theme.primary
    selectedTextColor: Theme.textOnPrimary
    font.pixelSize: Theme.fieldTextSize
    persistentSelection: menuOpen

    Accessible.name: label

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Menu
                || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            event.accepted = true
            control.openMenu()
        }
    }

    function openMenu() {
        forceActiveFocus(Qt.MouseFocusReason)
        menuOpen = true
        // Compiled on first use: every form has fields, few open their menu.
        Qt.createComponent("FieldMenu.qml").createObject(control, { editor: control, parent: control }).popup()
    }

    TapHandler {
        acceptedButtons: Theme.rightButton
        // Takes the press, so the editor keeps the selection it lands on; opens on the press,
        // as desktop menus do.
        gesturePolicy: TapHandler.WithinBounds
        onPressedChanged: if (pressed)
                              control.openMenu()
    }

    Keys.onTabPressed: event => {
        const next = nextItemInFocusChain(true)
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
    }
    Keys.onBacktabPressed: event => {
        const previous = nextItemInFocusChain(false)
        if (previous)
            previous.forceActiveFocus(Qt.BacktabFocusReason)
    }

    background: Rectangle {
        radius: Theme.fieldRadius
        color: Theme.container
        border.color: control.activeFocus ? Theme.primary : Theme.cardBorder
        border.width: control.activeFocus ? 2 : 1
        opacity: control.enabled ? 1 : Theme.disabledOpacity

        Text {
            x: Theme.fieldPaddingH
            y: Theme.fieldLabelRaisedY
            text: control.label
            textFormat: Text.PlainText
            color: control.activeFocus ? Theme.primary : Theme.textOnSurfaceVariant
            font.pixelSize: Theme.captionSize
        }
    }
}
