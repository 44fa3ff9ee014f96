import QtQuick
import Zestrel

FormPage {
    title: "Familie"

    actions: IconButton {
        objectName: "signOutButton"
        text: "Abmelden"
        onClicked: screen.signOut()

        SignOutIcon {
            color: Theme.foreground
        }
    }

    FamilyChoiceScreen {
        id: screen
    }

    BodyText {
        objectName: "introText"
        text: "Gründe eine neue Familiengruppe oder tritt einer bestehenden per Einladungscode bei."
        color: Theme.foreground
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 15
        width: parent.width
        bottomPadding: 8
    }
    BusyButton {
        objectName: "createButton"
        label: "Familie gründen"
        width: parent.width
        onClicked: screen.showCreateFamily()
    }
    OutlinedButton {
        objectName: "joinButton"
        text: "Mit Code beitreten"
        width: parent.width
        onClicked: screen.showJoinFamily()
    }
}
