import QtQuick
import Zestrel

// A button that is only its label, in the primary colour unless told otherwise.
ButtonBase {
    id: control

    property color color: Theme.primary

    implicitWidth: Math.max(48, caption.implicitWidth + 24)
    implicitHeight: 40
    font.pixelSize: 14
    font.weight: Font.DemiBold
    opacity: enabled ? 1 : 0.38

    Rectangle {
        anchors.fill: parent
        radius: Theme.buttonRadius
        color: "transparent"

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
