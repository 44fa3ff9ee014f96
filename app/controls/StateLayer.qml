import QtQuick
import Zestrel

// The tint a control shows while hovered or pressed, over its own shape. Focus shows as the
// FocusRing instead, so the two never look alike.
Rectangle {
    property Item control
    property real hoverOpacity: Theme.hoverOpacity
    property real pressOpacity: Theme.pressOpacity

    anchors.fill: parent
    radius: parent.radius
    opacity: !control.enabled ? 0
           : control.down ? pressOpacity
           : control.hovered ? hoverOpacity : 0
}
