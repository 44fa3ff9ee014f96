import QtQuick
import Zestrel

FormPage {
    id: page

    required property CreateFamilyScreen screen

    title: "Familie gründen"

    // form view, until the family exists; disabled then, so that nothing typed or submitted
    // reaches it
    LabeledField {
        name: "familyName"
        label: "Familienname"
        visible: !page.screen.created
        enabled: !page.screen.created
        text: page.screen.familyName
        onEdited: text => page.screen.familyName = text
        onAccepted: page.screen.submit()
    }
    ErrorText {
        text: page.screen.errorText
        hint: page.screen.errorHint
    }
    FilledButton {
        objectName: "submitButton"
        label: "Erstellen"
        visible: !page.screen.created
        enabled: !page.screen.created && !page.screen.busy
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
        // Reached by Tab, selected and copied with the keyboard as well.
        activeFocusOnTab: true
        selectByKeyboard: true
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

        // Spelled out letter by letter, so that it can be written down as heard.
        Accessible.role: Accessible.StaticText
        Accessible.name: "Einladungscode: " + text.split("").join(" ")

        FocusRing {
            control: parent
        }
    }
    OutlinedButton {
        objectName: "copyCodeButton"
        visible: page.screen.created
        text: "Code kopieren"
        width: parent.width
        onClicked: page.screen.copyInviteCode()
    }
    FilledButton {
        objectName: "continueButton"
        visible: page.screen.created
        label: "Weiter zu den Rezepten"
        width: parent.width
        // The form is gone: the next step takes the focus, not the hidden field.
        onVisibleChanged: if (visible)
                              forceActiveFocus(Qt.OtherFocusReason)
        onClicked: page.screen.finish()
    }
}
