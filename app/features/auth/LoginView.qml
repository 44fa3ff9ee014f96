import QtQuick
import Zestrel

FormPage {
    id: page

    required property LoginScreen screen

    title: "Anmelden"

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
    FilledButton {
        objectName: "submitButton"
        label: "Anmelden"
        busy: page.screen.busy
        width: parent.width
        onClicked: page.screen.submit()
    }
    TextLink {
        objectName: "signupLink"
        text: "Noch kein Konto? Registrieren"
        anchors.horizontalCenter: parent.horizontalCenter
        onClicked: page.screen.showSignup()
    }
}
