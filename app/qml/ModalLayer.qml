import QtQuick
import Zestrel

// The layer under a dialog or sheet: it dims the window, takes every click and key off the
// page below, and reports a click beside the content or Escape as a dismissal. The focus
// goes back where it was once the layer is gone.
FocusScope {
    id: layer

    property bool shown: false
    property real dim: shown ? 0.32 : 0
    property Item returnFocus

    signal dismissed

    visible: dim > 0 || shown

    onShownChanged: {
        if (shown) {
            returnFocus = Window.activeFocusItem
            forceActiveFocus()
        } else if (returnFocus) {
            returnFocus.forceActiveFocus()
            returnFocus = null
        }
    }
    Component.onCompleted: if (shown) forceActiveFocus()

    Behavior on dim {
        NumberAnimation { duration: 250 }
    }

    Keys.onEscapePressed: layer.dismissed()

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: layer.dim
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onClicked: if (layer.shown) layer.dismissed()
        onWheel: wheel => wheel.accepted = true
    }
}
