import QtQuick

// A plus in a ring, drawn from rectangles.
Item {
    id: icon

    property color color: "black"

    implicitWidth: 24
    implicitHeight: 24

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.color: icon.color
        border.width: 2
    }
    Rectangle { anchors.centerIn: parent; width: 12; height: 2; color: icon.color }
    Rectangle { anchors.centerIn: parent; width: 2; height: 12; color: icon.color }
}
