import QtQuick
import Zestrel

FormPage {
    title: "Familie gründen"

    CreateFamilyScreen {
        id: screen
    }

    // form view, until the family exists
    LabeledField {
        name: "familyName"
        label: "Familienname"
        visible: !screen.created
        text: screen.familyName
        onEdited: text => screen.familyName = text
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
        label: "Erstellen"
        visible: !screen.created
        busy: screen.busy
        width: parent.width
        onClicked: screen.submit()
    }

    // success view
    BodyText {
        objectName: "successText"
        visible: screen.created
        text: "Familie erstellt! Teile diesen Code mit deiner Familie:"
        color: Theme.foreground
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 15
        width: parent.width
    }
    TextEdit {
        objectName: "inviteCodeText"
        visible: screen.created
        text: screen.inviteCode
        readOnly: true
        selectByMouse: true
        color: Theme.primary
        selectionColor: Theme.primary
        selectedTextColor: Theme.textOnPrimary
        font.pixelSize: 34
        font.bold: true
        font.letterSpacing: 4
        horizontalAlignment: Text.AlignHCenter
        width: parent.width
        topPadding: 4
        bottomPadding: 4
    }
    BusyButton {
        objectName: "continueButton"
        visible: screen.created
        label: "Weiter zu den Rezepten"
        width: parent.width
        onClicked: screen.finish()
    }
}
