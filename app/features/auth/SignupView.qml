import QtQuick
import Zestrel

FormPage {
    title: "Registrieren"

    SignupScreen {
        id: screen
    }

    LabeledField {
        name: "name"
        label: "Name"
        text: screen.name
        message: screen.nameError
        onEdited: text => screen.name = text
        onAccepted: screen.submit()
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
    BodyText {
        objectName: "confirmationText"
        text: screen.confirmationText
        visible: text.length > 0
        color: Theme.foreground
        wrapMode: Text.WordWrap
        width: parent.width
    }
    BusyButton {
        objectName: "submitButton"
        label: "Registrieren"
        busy: screen.busy
        width: parent.width
        onClicked: screen.submit()
    }
    TextLink {
        objectName: "loginLink"
        text: "Schon ein Konto? Anmelden"
        anchors.horizontalCenter: parent.horizontalCenter
        onClicked: screen.showLogin()
    }
}
