import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zestrel

FormPage {
    title: "Familie"

    actions: ToolButton {
        objectName: "signOutButton"
        implicitWidth: 44
        implicitHeight: 44
        ToolTip.text: "Abmelden"
        ToolTip.visible: hovered
        ToolTip.delay: 500
        Accessible.name: "Abmelden"
        onClicked: screen.signOut()

        SignOutIcon {
            anchors.centerIn: parent
            color: Theme.foreground
        }
    }

    FamilyChoiceScreen {
        id: screen
    }

    Label {
        objectName: "introText"
        text: "Gründe eine neue Familiengruppe oder tritt einer bestehenden per Einladungscode bei."
        color: Theme.foreground
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 15
        Layout.fillWidth: true
        Layout.bottomMargin: 8
    }
    BusyButton {
        objectName: "createButton"
        label: "Familie gründen"
        Layout.fillWidth: true
        onClicked: screen.showCreateFamily()
    }
    Button {
        id: joinButton
        objectName: "joinButton"
        text: "Mit Code beitreten"
        implicitHeight: 50
        font.pixelSize: Theme.buttonLabelSize
        font.weight: Theme.buttonLabelWeight
        font.capitalization: Font.MixedCase
        Layout.fillWidth: true
        onClicked: screen.showJoinFamily()

        contentItem: Text {
            text: joinButton.text
            font: joinButton.font
            color: Theme.primary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: Theme.buttonRadius
            color: "transparent"
            border.color: Theme.outlinedButtonBorder
            border.width: 1

            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Theme.primary
                opacity: joinButton.down ? 0.14 : joinButton.hovered ? 0.06 : 0
            }
        }
    }
}
