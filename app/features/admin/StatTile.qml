import QtQuick
import Zestrel

// A figure in large type above its label in small type.
Column {
    id: tile

    property string label
    property string value

    spacing: 2
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    BodyText {
        anchors.horizontalCenter: parent.horizontalCenter
        text: tile.value
        font.pixelSize: 28
        font.weight: Font.Bold
        color: Theme.primary
    }
    BodyText {
        anchors.horizontalCenter: parent.horizontalCenter
        text: tile.label
        font.pixelSize: 12
        color: Theme.textOnSurfaceVariant
    }
}
