import QtQuick

Rectangle {
    color: "#c84b31"

    Text {
        anchors.centerIn: parent
        font.pixelSize: 32
        text: "Zestrel"
    }
}
