import QtQuick
import QtQuick.Templates as T
import Zestrel

// The base of the app's modal layers: a card in the middle of the window over a dimmed page.
// It takes the focus (its content's first item) and keeps Tab inside; Escape or a click beside it
// closes it, and the focus goes back to where it was.
T.Popup {
    id: control

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(Theme.dialogWidth, parent.width - 2 * Theme.popupPadding) : Theme.dialogWidth
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: Theme.popupPadding
    modal: true
    focus: true

    // The focus goes back to where it was once the popup closes.
    property Item returnFocus

    onAboutToShow: returnFocus = parent ? parent.Window.activeFocusItem : null
    onClosed: {
        if (returnFocus)
            returnFocus.forceActiveFocus()
        returnFocus = null
    }
    // Unless the content chose an item of its own, its first one takes the focus.
    onOpened: {
        const focused = contentItem.Window.activeFocusItem
        if (focused && focused.activeFocusOnTab)
            return
        const first = contentItem.nextItemInFocusChain(true)
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }

    background: Rectangle {
        radius: Theme.dialogRadius
        color: Theme.container
    }
    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Theme.dimOpacity)

        Behavior on opacity {
            NumberAnimation { duration: Theme.mediumAnimation }
        }
    }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        NumberAnimation { property: "scale"; from: 0.92; to: 1; duration: 150; easing.type: Theme.easeOut }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 }
    }
}
