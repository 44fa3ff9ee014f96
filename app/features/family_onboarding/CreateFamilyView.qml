import QtQuick
import Zestrel

FormPage {
    id: page

    required property CreateFamilyScreen screen

    title: "Familie gründen"

    // form view, until the family exists
    LabeledField {
        name: "familyName"
        label: "Familienname"
        visible: !page.screen.created
        text: page.screen.familyName
        onEdited: text => page.screen.familyName = text
        onAccepted: page.screen.submit()
    }
    ErrorText {
        text: page.screen.errorText
    }
    FilledButton {
        objectName: "submitButton"
        label: "Erstellen"
        visible: !page.screen.created
        busy: page.screen.busy
        width: parent.width
        onClicked: page.screen.submit()
    }

    // success view
    BodyText {
        objectName: "successText"
        visible: page.screen.created
        text: "Familie erstellt! Teile diesen Code mit deiner Familie:"
        color: Theme.foreground
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 15
        width: parent.width
    }
    TextEdit {
        objectName: "inviteCodeText"
        visible: page.screen.created
        text: page.screen.inviteCode
        textFormat: TextEdit.PlainText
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
    FilledButton {
        objectName: "continueButton"
        visible: page.screen.created
        label: "Weiter zu den Rezepten"
        width: parent.width
        onClicked: page.screen.finish()
    }
}
