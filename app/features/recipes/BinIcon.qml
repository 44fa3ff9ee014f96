import QtQuick

// A waste bin with its lid, drawn from rectangles: no font on the system need have the symbol.
Item {
    id: icon

    property color color: "black"

    implicitWidth: 22
    implicitHeight: 22

    // handle and lid
    Rectangle { x: 8; y: 2; width: 6; height: 2; color: icon.color }
    Rectangle { x: 3; y: 4; width: 16; height: 2; radius: 1; color: icon.color }
    // the can, open at the top, with two grooves
    Rectangle {
        x: 5; y: 7; width: 12; height: 13; radius: 2
        color: "transparent"; border.color: icon.color; border.width: 2
    }
    Rectangle { x: 9; y: 10; width: 1.5; height: 7; color: icon.color }
    Rectangle { x: 12; y: 10; width: 1.5; height: 7; color: icon.color }
}
