import QtQuick
import Zestrel

// A button that is only its label, in the primary colour unless told otherwise. Outlined, it
// gets a thin border and stands beside a filled button as the second choice.
ButtonBase {
    id: control

    property color color: Theme.primary
    property bool outlined: false
    readonly property real labelWidth: caption.implicitWidth

    implicitWidth: Math.max(Theme.textButtonMinWidth, labelWidth + 2 * Theme.textButtonPaddingH)
    implicitHeight: Theme.textButtonHeight
    leftPadding: Theme.textButtonPaddingH
    rightPadding: Theme.textButtonPaddingH
    topPadding: 0
    bottomPadding: 0
    font.pixelSize: Theme.labelSize
    font.weight: Font.DemiBold
    opacity: enabled ? 1 : Theme.disabledOpacity

    background: Rectangle {
        radius: Theme.buttonRadius
        color: "transparent"
        border.color: Theme.outlinedButtonBorder
        border.width: control.outlined ? 1 : 0

        StateLayer {
            control: control
            color: control.color
        }
        FocusRing {
            control: control
        }
    }
    contentItem: ButtonLabel {
        id: caption
        control: control
        color: control.color
    }
}
