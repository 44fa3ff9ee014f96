import QtQuick
import QtQuick.Templates as T
import Zestrel

// A thin bar for work whose share done is known (`value` from `from` to `to`); indeterminate, a
// piece of it runs along the track.
T.ProgressBar {
    id: control

    property string name

    implicitWidth: 200
    implicitHeight: Theme.progressBarHeight

    Accessible.name: name

    background: Rectangle {
        radius: height / 2
        color: Theme.cardBorder
    }
    contentItem: Item {
        clip: true

        Rectangle {
            visible: !control.indeterminate
            width: control.visualPosition * parent.width
            height: parent.height
            radius: height / 2
            color: Theme.primary
        }
        Rectangle {
            id: runner
            visible: control.indeterminate
            width: parent.width / 3
            height: parent.height
            radius: height / 2
            color: Theme.primary

            XAnimator on x {
                from: -runner.width
                to: runner.parent.width
                duration: 1200
                loops: Animation.Infinite
                running: control.indeterminate && control.visible
            }
        }
    }
}
