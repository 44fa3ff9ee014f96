import QtQuick
import QtQuick.Templates as T
import Zestrel

// A modal question with its title and content above the buttons: the rejecting one first, the
// accepting one last, which takes the focus when the dialog opens. Escape or a click beside it
// rejects it.
T.Dialog {
    id: control

    property string acceptLabel
    property string rejectLabel
    // The accepting button in the error colour: it removes something.
    property bool destructive: false

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(Theme.dialogWidth, parent.width - 2 * Theme.popupPadding) : Theme.dialogWidth
    implicitHeight: implicitHeaderHeight + implicitContentHeight + implicitFooterHeight + topPadding
                    + bottomPadding + (implicitHeaderHeight > 0 ? spacing : 0)
                    + (implicitFooterHeight > 0 ? spacing : 0)
    padding: Theme.popupPadding
    topPadding: title.length > 0 ? Theme.dialogSpacing : Theme.popupPadding
    bottomPadding: Theme.dialogSpacing
    spacing: 0
    modal: true
    focus: true

    // The focus goes back to where it was once the popup closes.
    property Item returnFocus

    onAboutToShow: returnFocus = parent ? parent.Window.activeFocusItem : null
    onClosed: {
        if (returnFocus)
            returnFocus.forceActiveFocus()
        returnFocus = null
    }

    onOpened: acceptButton.visible ? acceptButton.forceActiveFocus(Qt.TabFocusReason) : contentItem.forceActiveFocus()

    header: BodyText {
        objectName: "dialogTitle"
        visible: text.length > 0
        text: control.title
        topPadding: Theme.popupPadding
        leftPadding: Theme.popupPadding
        rightPadding: Theme.popupPadding
        font.pixelSize: Theme.titleSize
        wrapMode: Text.Wrap

        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    footer: Item {
        implicitHeight: buttons.visible ? buttons.implicitHeight + Theme.dialogSpacing : 0

        Row {
            id: buttons
            visible: control.acceptLabel.length > 0 || control.rejectLabel.length > 0
            anchors.right: parent.right
            anchors.rightMargin: Theme.popupPadding
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.dialogSpacing
            spacing: 8

            TextButton {
                objectName: "cancelButton"
                visible: control.rejectLabel.length > 0
                text: control.rejectLabel
                onClicked: control.reject()
            }
            TextButton {
                id: acceptButton
                objectName: "confirmButton"
                visible: control.acceptLabel.length > 0
                text: control.acceptLabel
                color: control.destructive ? Theme.error : Theme.primary
                onClicked: control.accept()
            }
        }
    }
    background: Rectangle {
        radius: Theme.dialogRadius
        color: Theme.container
    }
    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Theme.dimOpacity)
    }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        NumberAnimation { property: "scale"; from: 0.92; to: 1; duration: 150; easing.type: Theme.easeOut }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 }
    }
}
