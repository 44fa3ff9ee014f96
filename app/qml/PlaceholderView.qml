import QtQuick
import Zestrel

// A page whose screen is not built yet, or a location without a page.
Rectangle {
    id: page
    objectName: "placeholderView"

    property string title
    property string message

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
            text: page.message
            color: Theme.textOnSurfaceVariant
        }
        BusyButton {
            objectName: "homeButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !App.router.canPop
            label: "Zur Startseite"
            onClicked: App.router.go("/")
        }
    }
}
