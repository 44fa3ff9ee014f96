import QtQuick
import Zestrel

// A page whose screen is not built yet, or a location without a page.
Rectangle {
    id: page
    objectName: "placeholderView"

    required property PlaceholderScreen screen
    readonly property string title: screen.title

    color: Theme.background

    TitleBar {
        width: parent.width
        title: page.title
    }

    Column {
        anchors.centerIn: parent
        spacing: 16
        BodyText {
            objectName: "messageText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.screen.message
            color: Theme.textOnSurfaceVariant
        }
        FilledButton {
            objectName: "homeButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !App.router.canPop
            label: "Zur Startseite"
            onClicked: page.screen.goHome()
        }
    }
}
