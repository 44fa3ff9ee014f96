import QtQuick

// An open door frame with an arrow leaving it, drawn from rectangles so no image format
// plugin is needed.
Item {
    id: icon

    property color color: "black"

    implicitWidth: 22
    implicitHeight: 22

    // door frame, open on the right
    Rectangle { x: 3; y: 3; width: 2; height: 16; color: icon.color }
    Rectangle { x: 3; y: 3; width: 8; height: 2; color: icon.color }
    Rectangle { x: 3; y: 17; width: 8; height: 2; color: icon.color }
    // arrow
    Rectangle { x: 8; y: 10; width: 11; height: 2; color: icon.color }
    Rectangle { x: 13.5; y: 7.2; width: 7; height: 2; rotation: 45; color: icon.color; antialiasing: true }
    Rectangle { x: 13.5; y: 12.8; width: 7; height: 2; rotation: -45; color: icon.color; antialiasing: true }
}
