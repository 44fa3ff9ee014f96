import QtQuick
import Zestrel

// A button that is only its label, in the primary colour unless told otherwise. Outlined, it
// gets a thin border and stands beside a filled button as the second choice.
ButtonBase {
    id: control

    property color color: Theme.primary
    property bool outlined: false
    readonly property real labelWidth: caption.implicitWidth

    implicitWidth: Math.max(48, labelWidth + 24)
    implicitHeight: 40
    font.pixelSize: 14
    font.weight: Font.DemiBold
    opacity: enabled ? 1 : 0.38

    Rectangle {
        anchors.fill: parent
        radius: Theme.buttonRadius
        color: "transparent"
        border.color: control.activeFocus ? Theme.primary : Theme.outlinedButtonBorder
        border.width: !control.outlined ? 0 : control.activeFocus ? 2 : 1

        StateLayer {
            control: control
            color: control.color
        }
    }
    Text {
        id: caption
        anchors.centerIn: parent
        text: control.text
        font: control.font
        color: control.color
    }
}
