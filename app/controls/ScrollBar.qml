import QtQuick
import QtQuick.Templates as T
import Zestrel

// A slim scroll bar, faint while the view rests and there is more to see, stronger while the view
// moves or the pointer is over it; attach it with
// `T.ScrollBar.vertical: ScrollBar {}`.
T.ScrollBar {
    id: control

    implicitWidth: Theme.scrollBarActiveWidth + leftPadding + rightPadding
    implicitHeight: Theme.scrollBarActiveWidth + topPadding + bottomPadding
    padding: Theme.scrollBarInset
    hoverEnabled: true
    visible: policy !== T.ScrollBar.AlwaysOff && size < 1
    minimumSize: horizontal ? height / width : width / height

    contentItem: Rectangle {
        readonly property real thickness: control.hovered || control.pressed
                                          ? Theme.scrollBarActiveWidth : Theme.scrollBarWidth

        implicitWidth: thickness
        implicitHeight: thickness
        radius: thickness / 2
        color: Theme.textOnSurfaceVariant
        opacity: control.pressed ? 0.8 : control.hovered ? 0.6 : control.active ? 0.45 : 0.25

        Behavior on opacity {
            NumberAnimation { duration: Theme.mediumAnimation }
        }
    }
}
