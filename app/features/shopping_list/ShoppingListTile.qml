import QtQuick
import Zestrel

// One item: a delete button, the label (struck through once ticked) and a checkbox. A click
// anywhere on the row ticks; with the focus on it, Space ticks and Delete removes.
Rectangle {
    id: tile

    required property int index
    required property string itemId
    required property string label
    required property bool checked

    signal toggled(bool checked)
    signal removed

    implicitHeight: 52
    radius: Theme.listRowRadius
    color: Theme.container
    border.color: tile.activeFocus ? Theme.primary : Theme.cardBorder
    border.width: tile.activeFocus ? 2 : 1

    Accessible.role: Accessible.CheckBox
    Accessible.name: tile.label
    Accessible.checkable: true
    Accessible.checked: tile.checked
    Accessible.onToggleAction: tile.toggled(!tile.checked)
    Accessible.onPressAction: tile.toggled(!tile.checked)

    Keys.onSpacePressed: event => {
        if (!event.isAutoRepeat)
            tile.toggled(!tile.checked)
    }
    Keys.onDeletePressed: event => {
        if (!event.isAutoRepeat)
            tile.removed()
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Theme.pointingCursor
        onClicked: tile.toggled(!tile.checked)
    }
    IconButton {
        objectName: "deleteButton"
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        // Delete on the focused row does the same; the row is the one tab stop.
        activeFocusOnTab: false
        text: "Löschen"
        onClicked: tile.removed()

        Text {
            text: "×"
            color: Theme.textOnSurfaceVariant
            font.pixelSize: 22
        }
    }
    Text {
        objectName: "itemLabel"
        anchors.left: parent.left
        anchors.leftMargin: 52
        anchors.right: box.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: tile.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 16
        font.strikeout: tile.checked
        color: tile.checked ? Theme.outline : Theme.foreground
    }
    CheckBox {
        id: box
        objectName: "itemCheckBox"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        // The list owns the tick: a click asks for the change, the row shows what was stored.
        checkable: false
        checked: tile.checked
        // The row is the tab stop and speaks for the box.
        focusPolicy: Qt.NoFocus
        Accessible.ignored: true
        onClicked: tile.toggled(!tile.checked)
    }
}
