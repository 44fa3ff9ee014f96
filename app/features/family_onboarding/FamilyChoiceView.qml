import QtQuick
import Zestrel

FormPage {
    id: page

    required property FamilyChoiceScreen screen

    title: "Familie"

    actions: IconButton {
        objectName: "signOutButton"
        text: "Abmelden"
        onClicked: page.screen.signOut()

        SignOutIcon {
            color: Theme.foreground
        }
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
    FilledButton {
        objectName: "createButton"
        label: "Familie gründen"
        width: parent.width
        onClicked: page.screen.showCreateFamily()
    }
    OutlinedButton {
        objectName: "joinButton"
        text: "Mit Code beitreten"
        width: parent.width
        onClicked: page.screen.showJoinFamily()
    }
}
