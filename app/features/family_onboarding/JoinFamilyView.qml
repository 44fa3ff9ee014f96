import QtQuick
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
    BodyText {
        objectName: "errorText"
        text: screen.errorText
        visible: text.length > 0
        color: Theme.error
        wrapMode: Text.WordWrap
        width: parent.width
    }
    BusyButton {
        objectName: "submitButton"
        label: "Beitreten"
        busy: screen.busy
        width: parent.width
        onClicked: screen.submit()
    }
}
