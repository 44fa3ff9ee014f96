import QtQuick

// Three lines of a list and a minus beside the last, drawn from rectangles.
Item {
    id: icon

    property color color: "black"

    implicitWidth: 22
    implicitHeight: 22

    Rectangle { x: 2; y: 5; width: 14; height: 2; color: icon.color }
    Rectangle { x: 2; y: 10; width: 14; height: 2; color: icon.color }
    Rectangle { x: 2; y: 15; width: 8; height: 2; color: icon.color }
    Rectangle { x: 13; y: 15; width: 8; height: 2; color: icon.color }
}
