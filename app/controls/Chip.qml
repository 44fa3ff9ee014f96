import QtQuick
import Zestrel

// A filter chip: a small checkable label; checked, it is filled in the primary colour.
ButtonBase {
    id: control

    checkable: true
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Theme.chipHeight
    leftPadding: Theme.chipPaddingH
    rightPadding: Theme.chipPaddingH
    topPadding: 0
    bottomPadding: 0
    font.pixelSize: Theme.labelSize
    opacity: enabled ? 1 : Theme.disabledOpacity

    background: Rectangle {
        radius: Theme.chipRadius
        color: control.checked ? Theme.primary : "transparent"
        border.color: control.checked ? Theme.primary : Theme.outlinedButtonBorder
        border.width: 1

        StateLayer {
            control: control
            color: control.checked ? Theme.textOnPrimary : Theme.foreground
        }
        FocusRing {
            control: control
        }
    }
    contentItem: ButtonLabel {
        control: control
        color: control.checked ? Theme.textOnPrimary : Theme.foreground
    }
}
