import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zestrel

// A page whose screen is not built yet, or a location without a page.
Page {
    id: page
    objectName: "placeholderView"

    property string message

    background: Rectangle { color: Theme.background }

    header: ToolBar {
        background: Rectangle { color: Theme.background }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                text: "‹"
                visible: App.router.canPop
                onClicked: App.router.pop()
            }
            Label {
                objectName: "titleText"
                Layout.fillWidth: true
                Layout.leftMargin: App.router.canPop ? 0 : 16
                text: page.title
                color: Theme.foreground
                font.pixelSize: Theme.titleSize
                font.weight: Theme.titleWeight
            }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16
        Label {
            objectName: "messageText"
            Layout.alignment: Qt.AlignHCenter
            text: page.message
            color: Theme.textOnSurfaceVariant
        }
        Button {
            objectName: "homeButton"
            Layout.alignment: Qt.AlignHCenter
            visible: !App.router.canPop
            text: "Zur Startseite"
            onClicked: App.router.go("/")
        }
    }
}
