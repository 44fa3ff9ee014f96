import QtQuick
import Zestrel

// The layer under a dialog or sheet: it dims the window, keeps clicks off the page below, takes
// the focus, and reports a click beside the content or Escape as a dismissal. The focus goes
// back where it was once the layer is gone.
FocusScope {
    id: layer

    property bool shown: false
    property real dim: shown ? 0.32 : 0
    property Item returnFocus

    signal dismissed

    visible: dim > 0 || shown

    function takeFocus() {
        if (!shown || activeFocus)
            return
        returnFocus = Window.activeFocusItem
        forceActiveFocus()
    }
    function giveFocusBack() {
        if (returnFocus)
            returnFocus.forceActiveFocus()
        returnFocus = null
    }

    onShownChanged: shown ? takeFocus() : giveFocusBack()
    // Built for the first dialog or sheet, which is up already: it may not be in the window
    // before the loader has placed it.
    Component.onCompleted: Qt.callLater(takeFocus)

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
