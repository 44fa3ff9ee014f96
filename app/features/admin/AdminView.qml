import QtQuick
import Zestrel

FormPage {
    id: page

    required property AdminScreen screen

    title: "Admin-Tools"

    actions: IconButton {
        objectName: "reloadButton"
        text: "Neu laden"
        visible: page.screen.hasFamily && !page.screen.loading && page.screen.loadError.length === 0
        onClicked: page.screen.load()

        BodyText {
            text: "↻"
            font.pixelSize: 20
        }
    }

    Spinner {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: page.screen.hasFamily && page.screen.loading
        running: visible
    }
    BodyText {
        objectName: "loadError"
        visible: page.screen.hasFamily && !page.screen.loading && text.length > 0
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: page.screen.loadError
        color: Theme.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    Column {
        objectName: "adminBody"
        visible: page.screen.hasFamily && !page.screen.loading && page.screen.loadError.length === 0
        width: parent.width
        spacing: 12

        Row {
            width: parent.width

            StatTile {
                objectName: "memberTile"
                width: parent.width / 2
                label: "Mitglieder"
                value: page.screen.memberCount
            }
            StatTile {
                objectName: "recipeTile"
                width: parent.width / 2
                label: "Rezepte"
                value: page.screen.recipeCount
            }
        }
        BodyText {
            text: "Familienmitglieder"
            font.pixelSize: 16
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Repeater {
            model: page.screen.members

            Rectangle {
                id: memberRow
                required property var modelData
                objectName: "memberRow"
                width: parent.width
                height: 60
                radius: Theme.listRowRadius
                color: Theme.surface
                border.color: Theme.cardBorder
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.name + ", " + modelData.role

                Column {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 80

                    BodyText {
                        width: parent.width
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: memberRow.modelData.name
                        font.pixelSize: 16
                    }
                    BodyText {
                        text: memberRow.modelData.role
                        color: Theme.textOnSurfaceVariant
                        font.pixelSize: 12
                    }
                }
                ShieldIcon {
                    objectName: "ownerShield"
                    visible: memberRow.modelData.owner
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.primary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Admin"
                }
                IconButton {
                    objectName: "removeMemberButton"
                    visible: !memberRow.modelData.owner
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Entfernen"
                    onClicked: page.screen.removeMember(memberRow.modelData.userId)

                    BodyText {
                        text: "✕"
                        color: Theme.error
                        font.pixelSize: 18
                    }
                }
            }
        }
    }
}
