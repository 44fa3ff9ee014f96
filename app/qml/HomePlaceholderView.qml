import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zestrel

// "/" until the recipe list is built.
Page {
    id: page
    objectName: "homePlaceholderView"

    HomePlaceholderScreen { id: screen }

    background: Rectangle { color: Theme.background }

    header: ToolBar {
        background: Rectangle { color: Theme.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            Label {
                objectName: "titleText"
                Layout.fillWidth: true
                text: "Unsere Rezepte"
                color: Theme.foreground
                font.pixelSize: Theme.titleSize
                font.weight: Theme.titleWeight
            }
            ToolButton {
                objectName: "signOutButton"
                text: "Abmelden"
                enabled: !screen.busy
                onClicked: screen.signOut()
            }
        }
    }
}
