import QtQuick
import Zestrel

// What every button shares: pointer, keyboard and accessibility. How it looks is up to the
// button built on it; `down`, `hovered` and `activeFocus` say what to draw. A click does not
// take the focus, so a focused button was reached with the keyboard.
Item {
    id: control

    property string text
    property font font
    readonly property bool hovered: pointer.containsMouse
    readonly property bool down: pointer.pressed

    signal clicked

    activeFocusOnTab: true
    font.pixelSize: Theme.bodySize

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: control.clicked()

    Keys.onSpacePressed: control.clicked()
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: control.clicked()
    }
}
