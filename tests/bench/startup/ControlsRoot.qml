import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A sign-in page of stock controls, for the cost of the controls library on its own.
Page {
    title: "Anmelden"

    ColumnLayout {
        anchors.centerIn: parent
        width: 360
        spacing: 12

        Label {
            text: "Anmelden"
            font.pixelSize: 24
        }
        TextField {
            Layout.fillWidth: true
            placeholderText: "E-Mail"
        }
        TextField {
            Layout.fillWidth: true
            placeholderText: "Passwort"
            echoMode: TextInput.Password
        }
        Button {
            Layout.fillWidth: true
            text: "Anmelden"
        }
    }
}
