import QtQuick
import Zestrel

// "/" until the recipe list is built.
Rectangle {
    id: page
    objectName: "homePlaceholderView"

    readonly property string title: "Unsere Rezepte"

    color: Theme.background

    HomePlaceholderScreen { id: screen }

    TitleBar {
        width: parent.width
        title: page.title

        TextButton {
            objectName: "signOutButton"
            text: "Abmelden"
            enabled: !screen.busy
            onClicked: screen.signOut()
        }
    }
}
