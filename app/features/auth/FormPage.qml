import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zestrel

// A page with a title bar and one centred card holding a form. A page opened on top of another
// gets a back button.
Page {
    id: page

    default property alias content: form.data
    property alias actions: actionRow.data

    background: Rectangle {
        color: Theme.background
    }

    header: ToolBar {
        implicitHeight: 60
        background: Rectangle {
            color: Theme.background
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: App.router.canPop ? 4 : 20
            anchors.rightMargin: 8
            spacing: 4

            ToolButton {
                objectName: "backButton"
                visible: App.router.canPop
                text: "‹"
                font.pixelSize: 28
                onClicked: App.router.pop()
            }
            Label {
                objectName: "titleText"
                text: page.title
                color: Theme.foreground
                font.pixelSize: Theme.titleSize
                font.weight: Theme.titleWeight
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            RowLayout {
                id: actionRow
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, card.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Rectangle {
            id: card
            x: (parent.width - width) / 2
            y: Math.max(24, (page.availableHeight - height) / 2 - 20)
            width: Math.min(420, page.width - 32)
            height: form.implicitHeight + 2 * form.anchors.margins
            radius: Theme.cardRadius
            color: Theme.container
            border.color: Theme.cardBorder
            border.width: 1

            ColumnLayout {
                id: form
                anchors.fill: parent
                anchors.margins: 28
                spacing: 14
            }
        }
    }
}
