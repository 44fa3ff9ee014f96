import QtQuick
import Zestrel

// The keyboard focus ring: a line in the primary colour just outside its parent's shape.
Rectangle {
    property Item control

    anchors.fill: parent
    anchors.margins: -(Theme.focusRingGap + Theme.focusRingWidth)
    radius: parent.radius > 0 ? parent.radius + Theme.focusRingGap + Theme.focusRingWidth : 0
    color: "transparent"
    border.color: Theme.primary
    border.width: Theme.focusRingWidth
    visible: control !== null && control.activeFocus
}
