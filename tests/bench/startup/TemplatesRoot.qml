import QtQuick
import QtQuick.Templates as T

// The same sign-in page on bare QtQuick.Templates controls (no style, a plain look of their own):
// the cost of the behaviour layer the app's controls are built on.
Rectangle {
    color: "#0d1416"

    Column {
        anchors.centerIn: parent
        width: 360
        spacing: 12

        Text {
            text: "Anmelden"
            color: "white"
            font.pixelSize: 24
        }
        Repeater {
            model: ["E-Mail", "Passwort"]

            T.TextField {
                required property string modelData
                required property int index
                width: parent.width
                height: 56
                padding: 16
                color: "white"
                placeholderText: modelData
                echoMode: index === 1 ? TextInput.Password : TextInput.Normal
                background: Rectangle {
                    radius: 14
                    color: "#1b2427"
                }
            }
        }
        T.Button {
            id: button
            width: parent.width
            height: 50
            text: "Anmelden"
            background: Rectangle {
                radius: 14
                color: "#4fd8eb"
            }
            contentItem: Text {
                text: button.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
