import QtQuick
import QtQuick.Templates as T
import Zestrel

// A modal sheet that slides up from the bottom edge of the window, as wide as the window and at
// most nine tenths of its height.
Popup {
    id: control

    anchors.centerIn: undefined
    x: 0
    y: parent ? parent.height - height : 0
    width: parent ? parent.width : 0
    height: parent ? Math.min(implicitHeight, parent.height * 0.9) : implicitHeight
    padding: Theme.popupPadding / 1.5

    background: Rectangle {
        radius: Theme.dialogRadius
        color: Theme.container

        // square lower corners
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
    }
    enter: Transition {
        NumberAnimation { property: "y"; from: control.parent.height; duration: Theme.mediumAnimation; easing.type: Theme.easeOut }
    }
    exit: Transition {
        NumberAnimation { property: "y"; to: control.parent.height; duration: Theme.mediumAnimation; easing.type: Theme.easeOut }
    }
}
