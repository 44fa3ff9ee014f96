import QtQuick
import Zestrel

FormPage {
    id: page

    required property SignupScreen screen

    title: "Registrieren"

    LabeledField {
        name: "name"
        label: "Name"
        text: page.screen.name
        message: page.screen.nameError
        onEdited: text => page.screen.name = text
        onAccepted: page.screen.submit()
    }
    LabeledField {
        name: "email"
        label: "E-Mail"
        text: page.screen.email
        message: page.screen.emailError
        inputMethodHints: Theme.emailInputHints
        onEdited: text => page.screen.email = text
        onAccepted: page.screen.submit()
    }
    LabeledField {
        name: "password"
        label: "Passwort"
        text: page.screen.password
        message: page.screen.passwordError
        echoMode: TextInput.Password
        onEdited: text => page.screen.password = text
        onAccepted: page.screen.submit()
    }
    ErrorText {
        text: page.screen.errorText
        hint: page.screen.errorHint
    }
    TextLink {
        objectName: "accountExistsLink"
        visible: page.screen.accountExists
        text: "Zur Anmeldung"
        onClicked: page.screen.showLogin()
    }
    BodyText {
        objectName: "confirmationText"
        text: page.screen.confirmationText
        visible: text.length > 0
        color: Theme.foreground
        wrapMode: Text.WordWrap
        width: parent.width
    }
    FilledButton {
        objectName: "submitButton"
        label: "Registrieren"
        busy: page.screen.busy
        width: parent.width
        onClicked: page.screen.submit()
    }
    TextLink {
        objectName: "loginLink"
        text: "Schon ein Konto? Anmelden"
        anchors.horizontalCenter: parent.horizontalCenter
        onClicked: page.screen.showLogin()
    }
}
