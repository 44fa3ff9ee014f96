import QtQuick
import Zestrel

// The tint a control shows while hovered, pressed or focused, over its own shape.
Rectangle {
    property Item control
    property real hoverOpacity: Theme.hoverOpacity
    property real pressOpacity: Theme.pressOpacity

    anchors.fill: parent
    radius: parent.radius
    opacity: !control.enabled ? 0
           : control.down ? pressOpacity
           : control.hovered || control.activeFocus ? hoverOpacity : 0
}
