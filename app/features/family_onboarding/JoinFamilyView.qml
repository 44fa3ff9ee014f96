import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zestrel

FormPage {
    title: "Familie beitreten"

    JoinFamilyScreen {
        id: screen
    }

    LabeledField {
        name: "code"
        label: "Einladungscode"
        text: screen.code
        inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText
        onEdited: text => screen.code = text
        onAccepted: screen.submit()
    }
    Label {
        objectName: "errorText"
        text: screen.errorText
        visible: text.length > 0
        color: Theme.error
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    BusyButton {
        objectName: "submitButton"
        label: "Beitreten"
        busy: screen.busy
        Layout.fillWidth: true
        Layout.topMargin: 6
        onClicked: screen.submit()
    }
}
