import QtQuick
import Zestrel

// One ingredient line of the form: amount (two fifths), name (three fifths), remove button.
Row {
    id: editor

    required property IngredientRow row
    required property int index
    property bool last: false

    signal removeRequested(int index)
    signal addRequested

    spacing: 8

    InputField {
        id: amount
        objectName: "amountField_" + editor.index
        width: (editor.width - remove.width - 2 * editor.spacing) * 2 / 5
        label: "Menge"
        text: editor.row.amount
        onTextChanged: editor.row.amount = text
    }
    InputField {
        id: name
        objectName: "nameField_" + editor.index
        width: (editor.width - remove.width - 2 * editor.spacing) * 3 / 5
        label: "Zutat"
        text: editor.row.name
        onTextChanged: editor.row.name = text
        // Enter in the last row adds the next one.
        onAccepted: if (editor.last) editor.addRequested()
    }
    IconButton {
        id: remove
        objectName: "removeIngredient_" + editor.index
        anchors.verticalCenter: parent.verticalCenter
        text: "Zutat entfernen"
        onClicked: editor.removeRequested(editor.index)
        Text { text: "✕"; color: Theme.foreground; font.pixelSize: 16 }
    }

    function focusName() { name.forceActiveFocus() }
    function focusAmount() { amount.forceActiveFocus() }
}
