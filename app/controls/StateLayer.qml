import QtQuick
import Zestrel

// The tint a button shows while hovered, pressed or focused, over its own shape.
Rectangle {
    property Item control
    property real hoverOpacity: 0.08
    property real pressOpacity: 0.16

    anchors.fill: parent
    radius: parent.radius
    opacity: !control.enabled ? 0
           : control.down ? pressOpacity
           : control.hovered || control.activeFocus ? hoverOpacity : 0
}
