import QtQuick
import Zestrel

// Asks the question of App.ui; a dismissal answers as the cancelling button.
ModalLayer {
    id: dialog
    objectName: "confirmDialog"

    readonly property string title: App.ui.dialogTitle
    readonly property bool opened: shown && panel.opacity === 1

    shown: App.ui.dialogOpen
    onDismissed: App.ui.dialogClosed()

    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: Math.min(420, dialog.width - 48)
        height: content.height + 2 * content.x
        radius: Theme.dialogRadius
        color: Theme.container
        opacity: dialog.shown ? 1 : 0
        scale: dialog.shown ? 1 : 0.92

        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title

        Behavior on opacity {
            NumberAnimation { duration: 150 }
        }
        Behavior on scale {
            NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
        }

        // Clicks on the dialog are not clicks beside it.
        MouseArea {
            anchors.fill: parent
        }
        Column {
            id: content
            x: 24
            y: 24
            width: panel.width - 2 * x
            spacing: 16

            BodyText {
                objectName: "confirmTitle"
                text: dialog.title
                font.pixelSize: 22
                wrapMode: Text.Wrap
                width: parent.width
            }
            BodyText {
                objectName: "confirmMessage"
                text: App.ui.dialogMessage
                visible: text.length > 0
                color: Theme.textOnSurface
                wrapMode: Text.Wrap
                width: parent.width
            }
            Row {
                anchors.right: parent.right
                spacing: 8

                TextButton {
                    objectName: "cancelButton"
                    text: App.ui.dialogCancelLabel
                    onClicked: App.ui.answerDialog(false)
                }
                TextButton {
                    objectName: "confirmButton"
                    text: App.ui.dialogConfirmLabel
                    onClicked: App.ui.answerDialog(true)
                }
            }
        }
    }
}
