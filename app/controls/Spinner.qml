import QtQuick
import Zestrel

// A small turning ring of dots for work in progress.
Item {
    id: spinner

    property bool running: true
    property color color: Theme.primary

    implicitWidth: 30
    implicitHeight: 30

    Accessible.role: Accessible.Animation
    Accessible.name: "Bitte warten"

    Item {
        id: ring
        anchors.fill: parent

        Repeater {
            model: 8
            Rectangle {
                required property int index
                readonly property real angle: index * Math.PI / 4
                width: spinner.width / 6
                height: width
                radius: width / 2
                color: spinner.color
                opacity: 0.25 + 0.75 * index / 7
                x: spinner.width / 2 + Math.cos(angle) * (spinner.width / 2 - width / 2) - width / 2
                y: spinner.height / 2 + Math.sin(angle) * (spinner.height / 2 - height / 2) - height / 2
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running && spinner.visible
        }
    }
}
