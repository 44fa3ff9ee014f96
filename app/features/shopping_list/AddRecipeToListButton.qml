import QtQuick
import Zestrel

// "Zur Einkaufsliste hinzufügen" for the recipe detail view: action: the screen's
// AddRecipeToListAction.
OutlinedButton {
    id: button
    objectName: "addRecipeToListButton"

    required property AddRecipeToListAction action

    text: "Zur Einkaufsliste hinzufügen"
    enabled: button.action.ready
    onClicked: button.action.run()
}
