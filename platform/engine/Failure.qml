import QtQuick

// Start-up failed before the application could show anything: say why instead of a blank window.
Rectangle {
    required property string message

    color: "#fffbff"

    Text {
        anchors.fill: parent
        anchors.margins: 24
        color: "#1c1b1f"
        font.pixelSize: 16
        text: parent.message
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }
}
