import QtQuick
import Zestrel

// The notice of the moment, floating at the bottom.
Rectangle {
    id: bar
    objectName: "noticeBar"

    property real maximumWidth: 600

    visible: App.ui.noticeVisible
    width: Math.min(maximumWidth, Math.max(344, text.implicitWidth + 32))
    height: text.implicitHeight + 28
    radius: Theme.noticeRadius
    color: Theme.container
    z: 10

    Accessible.role: Accessible.AlertMessage
    Accessible.name: App.ui.notice

    BodyText {
        id: text
        objectName: "noticeText"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        text: App.ui.notice
        font.pixelSize: Theme.noticeTextSize
    }
}
