import QtQuick
import Zestrel

// Asks the question of App.ui in a Dialog; a dismissal (Escape, a click beside it) answers as
// the cancelling button. A question that waits behind the answered one opens once this one
// has closed.
Item {
    Dialog {
        id: dialog
        objectName: "confirmDialog"

        property bool answered: false

        function answer(confirmed) {
            if (answered)
                return
            answered = true
            App.ui.answerDialog(confirmed)
        }
        function follow() {
            if (App.ui.dialogOpen && !visible)
                open()
        }

        title: App.ui.dialogTitle
        acceptLabel: App.ui.dialogConfirmLabel
        rejectLabel: App.ui.dialogCancelLabel
        destructive: App.ui.dialogDestructive

        onAccepted: answer(true)
        onRejected: answer(false)
        onClosed: {
            if (!answered)
                App.ui.dialogClosed()
            answered = false
            follow()
        }

        BodyText {
            objectName: "confirmMessage"
            text: App.ui.dialogMessage
            visible: text.length > 0
            color: Theme.textOnSurface
            wrapMode: Text.Wrap
            width: parent.width
        }
    }

    Connections {
        target: App.ui
        function onDialogChanged() { dialog.follow() }
    }

    // Built while the first question is being asked.
    Component.onCompleted: dialog.follow()
}
