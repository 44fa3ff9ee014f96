import QtQuick
import Zestrel

// A round button showing only its icon (its children); `text` names it for tooltip and
// screen readers.
ButtonBase {
    id: control

    default property alias icon: holder.data

    implicitWidth: 44
    implicitHeight: 44

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"

        StateLayer {
            control: control
            color: Theme.foreground
        }
    }
    Item {
        id: holder
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
    }
    Timer {
        id: tooltipDelay
        interval: 500
        running: control.hovered && !control.down
    }
    Rectangle {
        objectName: "toolTip"
        visible: control.hovered && !control.down && !tooltipDelay.running
        anchors.top: parent.bottom
        anchors.topMargin: 4
        anchors.right: parent.right
        width: tip.implicitWidth + 16
        height: tip.implicitHeight + 8
        radius: 4
        color: Theme.textOnSurface
        z: 100

        Text {
            id: tip
            anchors.centerIn: parent
            text: control.text
            color: Theme.background
            font.pixelSize: 12
        }
    }
}
