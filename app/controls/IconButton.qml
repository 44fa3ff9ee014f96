import QtQuick
import Zestrel

// A round button showing only its icon (its children, held by `glyph`: the template's own `icon`
// is a different thing); `text` names it for the tooltip, which shows on hover and on keyboard
// focus, and for screen readers.
ButtonBase {
    id: control

    default property alias glyph: holder.data

    implicitWidth: Theme.iconButtonSize
    implicitHeight: Theme.iconButtonSize
    padding: 0

    background: Rectangle {
        radius: width / 2
        color: "transparent"

        StateLayer {
            control: control
            color: Theme.foreground
        }
        FocusRing {
            control: control
        }
    }
    contentItem: Item {
        Item {
            id: holder
            anchors.centerIn: parent
            width: childrenRect.width
            height: childrenRect.height
        }
    }
    ToolTip {
        objectName: "toolTip"
        text: control.text
        visible: (control.hovered && !control.down) || control.activeFocus
    }
}
