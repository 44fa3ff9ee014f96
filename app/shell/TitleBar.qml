import QtQuick
import Zestrel

// A page's title bar: a back button when there is a page to go back to, the title, and the
// page's actions on the right. The page stack puts it behind the page's content in Tab order.
Rectangle {
    id: bar

    readonly property bool pageTitleBar: true
    property string title
    default property alias actions: actionRow.data

    implicitHeight: 60
    color: Theme.background

    TextButton {
        id: back
        objectName: "backButton"
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        visible: App.router.canPop
        text: "‹"
        color: Theme.foreground
        font.pixelSize: 28
        font.weight: Font.Normal
        Accessible.name: "Zurück"
        onClicked: App.router.pop()
    }
    BodyText {
        objectName: "titleText"
        heading: true
        anchors.left: back.visible ? back.right : parent.left
        anchors.leftMargin: back.visible ? 4 : 20
        anchors.right: actionRow.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        font.pixelSize: Theme.titleSize
        font.weight: Theme.titleWeight
        elide: Text.ElideRight
    }
    Row {
        id: actionRow
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
}
