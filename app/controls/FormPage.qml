import QtQuick
import QtQuick.Templates as T
import Zestrel

// A page with a title bar and one card holding a form. A page opened on top of another gets a
// back button. The card's top stays put when the form grows (an error line appears), and the
// focused field scrolls into view on small windows.
Rectangle {
    id: page

    property string title
    default property alias content: form.data
    property alias actions: titleBar.actions

    color: Theme.background

    TitleBar {
        id: titleBar
        width: parent.width
        title: page.title
    }

    Flickable {
        id: body
        anchors.fill: parent
        anchors.topMargin: titleBar.height
        contentHeight: Math.max(height, card.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        T.ScrollBar.vertical: ScrollBar {}

        ScrollToFocus {
            flickable: body
        }

        Rectangle {
            id: card
            x: (parent.width - width) / 2
            // A fixed top: centring on the card's own height would move it as the form grows.
            y: 24
            width: Math.min(Theme.formWidth, page.width - 32)
            height: form.height + 2 * form.x
            radius: Theme.cardRadius
            color: Theme.container
            border.color: Theme.cardBorder
            border.width: 1

            // Every row spans the card unless it says otherwise.
            Column {
                id: form
                x: 28
                y: 28
                width: card.width - 2 * x
                spacing: 14
            }
        }
    }
}
