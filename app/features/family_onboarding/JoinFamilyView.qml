import QtQuick
import Zestrel

FormPage {
    id: page

    required property JoinFamilyScreen screen

    title: "Familie beitreten"

    LabeledField {
        name: "code"
        label: "Einladungscode"
        text: page.screen.code
        inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText
        onEdited: text => page.screen.code = text
        onAccepted: page.screen.submit()
    }
    ErrorText {
        text: page.screen.errorText
        hint: page.screen.errorHint
    }
    FilledButton {
        objectName: "submitButton"
        label: "Beitreten"
        busy: page.screen.busy
        width: parent.width
        onClicked: page.screen.submit()
    }
}
