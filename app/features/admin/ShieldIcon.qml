import QtQuick

// A shield, the owner's mark, drawn from rectangles: no font on the system need have the
// symbol.
Item {
    id: icon

    property color color: "black"

    implicitWidth: 22
    implicitHeight: 22

    // the broad top and, turned on its corner, the point below it
    Rectangle { x: 3; y: 2; width: 16; height: 10; radius: 2; color: icon.color }
    Rectangle {
        x: 5.3; y: 5.3; width: 11.4; height: 11.4; rotation: 45
        color: icon.color; antialiasing: true
    }
}
