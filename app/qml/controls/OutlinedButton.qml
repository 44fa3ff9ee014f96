import QtQuick
import Zestrel

// A secondary action beside a filled button: same size and label, a thin border instead of fill.
ButtonBase {
    id: control

    implicitWidth: caption.implicitWidth + 2 * Theme.buttonPaddingH
    implicitHeight: 50
    font.pixelSize: Theme.buttonLabelSize
    font.weight: Theme.buttonLabelWeight
    opacity: enabled ? 1 : 0.38

    Rectangle {
        anchors.fill: parent
        radius: Theme.buttonRadius
        color: "transparent"
        border.color: control.activeFocus ? Theme.primary : Theme.outlinedButtonBorder
        border.width: control.activeFocus ? 2 : 1

        StateLayer {
            control: control
            color: Theme.primary
            pressOpacity: 0.14
            hoverOpacity: 0.06
        }
    }
    Text {
        id: caption
        anchors.centerIn: parent
        text: control.text
        font: control.font
        color: Theme.primary
    }
}
