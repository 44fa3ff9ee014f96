import QtQuick
import QtQuick.Templates as T
import Zestrel

// A small turning ring of dots for work in progress.
T.BusyIndicator {
    id: spinner

    property color color: Theme.primary

    implicitWidth: Theme.spinnerSize
    implicitHeight: Theme.spinnerSize
    padding: 0

    Accessible.name: "Bitte warten"

    contentItem: Item {
        id: ring

        Repeater {
            model: 8
            Rectangle {
                required property int index
                readonly property real angle: index * Math.PI / 4
                width: ring.width / 6
                height: width
                radius: width / 2
                color: spinner.color
                opacity: 0.25 + 0.75 * index / 7
                x: ring.width / 2 + Math.cos(angle) * (ring.width / 2 - width / 2) - width / 2
                y: ring.height / 2 + Math.sin(angle) * (ring.height / 2 - height / 2) - height / 2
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
