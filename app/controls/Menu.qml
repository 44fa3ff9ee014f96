import QtQuick
import QtQuick.Templates as T
import Zestrel

// A pop-up list of actions (MenuItem). The arrow keys move through it, Return or Space picks an
// entry, Escape or a click beside it closes it.
T.Menu {
    id: control

    implicitWidth: Math.max(Theme.menuMinWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    topPadding: Theme.menuPaddingV
    bottomPadding: Theme.menuPaddingV
    margins: 0
    overlap: 1

    // The focus goes back to the opener once the menu closes.
    property Item returnFocus

    onAboutToShow: returnFocus = parent ? parent.Window.activeFocusItem : null
    onClosed: {
        if (returnFocus)
            returnFocus.forceActiveFocus()
        returnFocus = null
    }

    delegate: MenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex

        T.ScrollBar.vertical: ScrollBar {}
    }
    background: Rectangle {
        implicitWidth: Theme.menuMinWidth
        radius: Theme.menuRadius
        color: Theme.container
        border.color: Theme.cardBorder
        border.width: 1
    }
}
