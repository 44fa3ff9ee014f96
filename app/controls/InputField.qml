import QtQuick
import Zestrel

// A filled text field with a floating label: the label sits in the field while it is empty and
// moves up once the field has focus or text. A 2-unit border in the primary colour shows focus;
// idle, a faint one keeps the field apart from a card of the same fill.
FocusScope {
    id: field

    property string label
    property alias text: input.text
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    readonly property bool raised: input.activeFocus || input.text.length > 0 || input.preeditText.length > 0

    signal accepted

    implicitWidth: 280
    implicitHeight: 56

    Accessible.role: Accessible.EditableText
    Accessible.name: label

    Rectangle {
        anchors.fill: parent
        radius: Theme.fieldRadius
        color: Theme.container
        border.color: input.activeFocus ? Theme.primary : Theme.cardBorder
        border.width: input.activeFocus ? 2 : 1
    }
    Text {
        id: caption
        x: Theme.fieldPaddingH
        y: field.raised ? 7 : (field.height - height) / 2
        text: field.label
        color: input.activeFocus ? Theme.primary : Theme.textOnSurfaceVariant
        font.pixelSize: field.raised ? 12 : 16

        Behavior on y {
            NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
        }
    }
    TextInput {
        id: input
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.fieldPaddingH
        anchors.rightMargin: Theme.fieldPaddingH
        anchors.bottomMargin: field.label.length > 0 ? 8 : Theme.fieldPaddingV
        focus: true
        activeFocusOnTab: true
        selectByMouse: true
        clip: true
        color: Theme.foreground
        selectionColor: Theme.primary
        selectedTextColor: Theme.textOnPrimary
        font.pixelSize: 16
        passwordCharacter: "•"
        onAccepted: field.accepted()
    }
    // A click anywhere in the field puts the cursor in it, not only on the line of text.
    MouseArea {
        anchors.fill: parent
        z: -1
        cursorShape: Qt.IBeamCursor
        onPressed: input.forceActiveFocus(Qt.MouseFocusReason)
    }
}
