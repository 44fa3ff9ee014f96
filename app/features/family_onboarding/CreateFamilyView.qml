import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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
        label: "Erstellen"
        visible: !screen.created
        busy: screen.busy
        Layout.fillWidth: true
        Layout.topMargin: 6
        onClicked: screen.submit()
    }

    // success view
    Label {
        objectName: "successText"
        visible: screen.created
        text: "Familie erstellt! Teile diesen Code mit deiner Familie:"
        color: Theme.foreground
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 15
        Layout.fillWidth: true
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
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
    }
    BusyButton {
        objectName: "continueButton"
        visible: screen.created
        label: "Weiter zu den Rezepten"
        Layout.fillWidth: true
        onClicked: screen.finish()
    }
}
