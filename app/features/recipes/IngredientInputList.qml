import QtQuick
import Zestrel

// The form's ingredient editor: it changes nothing itself and calls the form's actions.
Column {
    id: list

    required property var rows
    signal addRow
    signal removeRow(int index)

    spacing: 8

    BodyText {
        text: "Zutaten"
        font.pixelSize: 16
        font.weight: Font.DemiBold
    }
    Repeater {
        id: repeater
        model: list.rows
        IngredientRowEditor {
            required property var modelData
            width: list.width
            row: modelData
            last: index === list.rows.length - 1
            onRemoveRequested: i => list.removeRow(i)
            onAddRequested: list.addRowAndFocus()
        }
    }

    // Asked by the last row, which the new list of rows replaces with a new one: what follows
    // the change runs here, where the repeater is still known.
    function addRowAndFocus() {
        list.addRow()
        // The new row is built by now: the cursor goes on into it.
        const added = repeater.itemAt(repeater.count - 1)
        if (added)
            added.focusAmount()
    }
    TextButton {
        objectName: "addIngredientButton"
        text: "+  Zutat hinzufügen"
        onClicked: list.addRow()
    }
}
