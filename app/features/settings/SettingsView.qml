import QtQuick
import Zestrel

FormPage {
    id: page

    required property SettingsScreen screen

    title: "Einstellungen"

    // the user's families
    Spinner {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: page.screen.familiesLoading
        running: visible
    }
    BodyText {
        objectName: "familiesError"
        visible: text.length > 0
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: page.screen.familiesError
        color: Theme.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    Column {
        objectName: "familySwitcher"
        width: parent.width
        visible: page.screen.families.length > 0
        spacing: 4

        Repeater {
            model: page.screen.families

            ButtonBase {
                id: row
                required property var modelData
                objectName: "familyRow"
                width: parent.width
                implicitHeight: 56
                text: modelData.name + ", " + modelData.role
                Accessible.role: Accessible.RadioButton
                Accessible.checkable: true
                Accessible.checked: modelData.active
                onClicked: page.screen.switchFamily(modelData.familyId)

                Rectangle {
                    anchors.fill: parent
                    radius: Theme.listRowRadius
                    color: row.modelData.active ? Theme.divider : "transparent"
                    border.color: row.activeFocus ? Theme.primary : "transparent"
                    border.width: 2

                    StateLayer {
                        control: row
                        color: Theme.foreground
                    }
                }
                Column {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 32

                    BodyText {
                        width: parent.width
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: row.modelData.name
                        font.pixelSize: 16
                        font.weight: row.modelData.active ? Font.DemiBold : Font.Normal
                    }
                    BodyText {
                        text: row.modelData.role
                        color: Theme.textOnSurfaceVariant
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
    BodyText {
        objectName: "inviteHeading"
        visible: page.screen.inviteCode.length > 0
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: page.screen.inviteHeading
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Row {
        visible: page.screen.inviteCode.length > 0
        width: parent.width
        spacing: 8

        TextEdit {
            objectName: "inviteCodeText"
            width: parent.width - copyButton.width - parent.spacing
            text: page.screen.inviteCode
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            activeFocusOnTab: true
            color: Theme.primary
            selectionColor: Theme.primary
            selectedTextColor: Theme.textOnPrimary
            font.pixelSize: 28
            font.bold: true
            font.letterSpacing: 4
            Accessible.role: Accessible.StaticText
            Accessible.name: "Einladungscode " + text
        }
        TextButton {
            id: copyButton
            objectName: "copyInviteButton"
            anchors.verticalCenter: parent.verticalCenter
            text: "Kopieren"
            onClicked: page.screen.copyInviteCode()
        }
    }

    Row {
        width: parent.width
        spacing: 12

        OutlinedButton {
            objectName: "createFamilyButton"
            width: (parent.width - parent.spacing) / 2
            text: "Familie gründen"
            onClicked: page.screen.createFamily()
        }
        OutlinedButton {
            objectName: "joinFamilyButton"
            width: (parent.width - parent.spacing) / 2
            text: "Beitreten"
            onClicked: page.screen.joinFamily()
        }
    }
    OutlinedButton {
        objectName: "leaveFamilyButton"
        visible: page.screen.leavableFamily.length > 0
        width: parent.width
        text: "Familie verlassen"
        Accessible.description: page.screen.leavableFamily
        onClicked: page.screen.leaveFamily()
    }

    BodyText {
        text: "Darstellung"
        font.pixelSize: 16
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    SegmentedChoice {
        objectName: "themeChoice"
        name: "Darstellung"
        width: parent.width
        model: ["System", "Hell", "Dunkel"]
        currentIndex: page.screen.themeMode
        onActivated: index => page.screen.setThemeMode(index)
    }

    OutlinedButton {
        objectName: "exportButton"
        width: parent.width
        text: "Alle Rezepte als PDF exportieren"
        onClicked: page.screen.exportPdf()
    }
    ProgressBar {
        objectName: "exportProgress"
        name: "PDF wird erstellt"
        visible: page.screen.exporting
        width: parent.width
        value: page.screen.exportProgress
    }
    OutlinedButton {
        objectName: "converterButton"
        width: parent.width
        text: "Mengeneinheiten-Umrechner"
        onClicked: page.screen.openConverter()
    }
    OutlinedButton {
        objectName: "adminButton"
        visible: page.screen.showAdmin
        width: parent.width
        text: "Admin-Tools"
        onClicked: page.screen.openAdmin()
    }
    FilledButton {
        objectName: "signOutButton"
        mainAction: false // signing out is never where the page starts
        width: parent.width
        label: "Abmelden"
        onClicked: page.screen.signOut()
    }
    BodyText {
        objectName: "versionText"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: page.screen.versionText
        color: Theme.textOnSurfaceVariant
        font.pixelSize: 12
    }
}
