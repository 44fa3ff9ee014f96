import QtQuick
import QtQuick.Controls
import Zestrel

// Asks the question of App.ui; a dismissal answers as the cancelling button.
Dialog {
    id: dialog
    objectName: "confirmDialog"

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
    modal: true
    title: App.ui.dialogTitle

    background: Rectangle {
        radius: Theme.dialogRadius
        color: Theme.container
    }

    Label {
        objectName: "confirmMessage"
        width: parent.width
        wrapMode: Text.Wrap
        text: App.ui.dialogMessage
        color: Theme.textOnSurface
    }

    footer: DialogButtonBox {
        background: null
        Button {
            objectName: "cancelButton"
            flat: true
            text: App.ui.dialogCancelLabel
            onClicked: App.ui.answerDialog(false)
        }
        Button {
            objectName: "confirmButton"
            flat: true
            text: App.ui.dialogConfirmLabel
            onClicked: App.ui.answerDialog(true)
        }
    }

    onClosed: App.ui.dialogClosed()

    Connections {
        target: App.ui
        function onDialogRequested() { dialog.open() }
        function onDialogsDone() { dialog.close() }
    }

    // Built while the first question is being asked.
    Component.onCompleted: if (App.ui.dialogOpen) open()
}
