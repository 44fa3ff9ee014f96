import QtQuick

// A stopwatch drawn from rectangles, so no image format plugin is needed.
Item {
    id: icon

    property color color: "black"

    implicitWidth: 22
    implicitHeight: 22

    Rectangle { x: 8; y: 1; width: 6; height: 2; color: icon.color }
    Rectangle {
        x: 2; y: 4; width: 18; height: 18; radius: 9
        color: "transparent"; border.color: icon.color; border.width: 2
    }
    Rectangle { x: 10; y: 7; width: 2; height: 7; color: icon.color }
}
