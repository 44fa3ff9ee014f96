import QtQuick
import Zestrel

// The family's shopping list: the add row, then the items, live.
Rectangle {
    id: page
    objectName: "shoppingListView"

    required property ShoppingListScreen screen
    readonly property string title: "Einkaufsliste"

    color: Theme.background

    Shortcut {
        sequence: "Ctrl+L"
        onActivated: addField.forceActiveFocus(Qt.ShortcutFocusReason)
    }
    Component.onCompleted: addField.forceActiveFocus()

    Item {
        id: inputRow
        anchors.top: titleBar.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(640, page.width - 32)
        height: 64

        InputField {
            id: addField
            objectName: "addField"
            anchors.left: parent.left
            anchors.right: addButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            label: "Artikel hinzufügen"
            text: page.screen.newItemText
            onTextChanged: page.screen.newItemText = text
            onAccepted: page.screen.addItem()
        }
        IconButton {
            id: addButton
            objectName: "addButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "Hinzufügen"
            onClicked: page.screen.addItem()

            PlusCircleIcon {
                color: Theme.primary
            }
        }
    }

    Item {
        id: body
        anchors.top: inputRow.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: inputRow.width

        readonly property bool failed: page.screen.items.errorText.length > 0

        Spinner {
            objectName: "loadingIndicator"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            visible: page.screen.items.loading
            running: visible
        }
        Column {
            width: parent.width
            spacing: 8
            visible: body.failed

            ErrorText {
                objectName: "loadErrorText"
                text: page.screen.items.errorText
            }
            TextButton {
                objectName: "retryButton"
                text: "Erneut versuchen"
                onClicked: page.screen.retry()
            }
        }
        BodyText {
            objectName: "emptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            visible: !page.screen.items.loading && !body.failed && page.screen.items.count === 0
            text: "Die Einkaufsliste ist leer."
            color: Theme.textOnSurfaceVariant
        }
        ListView {
            id: list
            objectName: "itemList"
            anchors.fill: parent
            visible: !body.failed
            clip: true
            spacing: 6
            model: page.screen.items
            activeFocusOnTab: true
            keyNavigationEnabled: true
            currentIndex: -1
            boundsBehavior: Flickable.StopAtBounds
            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0

            delegate: ShoppingListTile {
                width: list.width
                focus: ListView.isCurrentItem
                onToggled: checked => page.screen.setChecked(itemId, checked)
                onRemoved: page.screen.deleteItem(itemId)
            }
        }
    }

    // After the content: in tab order the list comes before the title bar's action.
    TitleBar {
        id: titleBar
        width: parent.width
        title: page.title

        IconButton {
            objectName: "clearCheckedButton"
            text: "Erledigte entfernen"
            onClicked: page.screen.clearChecked()

            ListMinusIcon {
                color: Theme.foreground
            }
        }
    }
}
