import QtQuick
import Zestrel

// "/" until the recipe list is built.
Rectangle {
    id: page
    objectName: "homePlaceholderView"

    required property HomePlaceholderScreen screen
    readonly property string title: "Unsere Rezepte"

    color: Theme.background

    TitleBar {
        width: parent.width
        title: page.title

        TextButton {
            objectName: "signOutButton"
            text: "Abmelden"
            enabled: !page.screen.busy
            onClicked: page.screen.signOut()
        }
    }
}
