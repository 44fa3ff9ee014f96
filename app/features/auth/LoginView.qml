import QtQuick
import Zestrel

FormPage {
    title: "Anmelden"

    LoginScreen {
        id: screen
    }

    LabeledField {
        name: "email"
        label: "E-Mail"
        text: screen.email
        message: screen.emailError
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        onEdited: text => screen.email = text
        onAccepted: screen.submit()
    }
    LabeledField {
        name: "password"
        label: "Passwort"
        text: screen.password
        message: screen.passwordError
        echoMode: TextInput.Password
        onEdited: text => screen.password = text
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
        label: "Anmelden"
        busy: screen.busy
        width: parent.width
        onClicked: screen.submit()
    }
    TextLink {
        objectName: "signupLink"
        text: "Noch kein Konto? Registrieren"
        anchors.horizontalCenter: parent.horizontalCenter
        onClicked: screen.showSignup()
    }
}
