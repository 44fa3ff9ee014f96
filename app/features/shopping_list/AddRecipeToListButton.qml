import QtQuick
import Zestrel

// "Zur Einkaufsliste hinzufügen" for the recipe detail view: recipeAction: the screen's
// AddRecipeToListAction.
OutlinedButton {
    id: button
    objectName: "addRecipeToListButton"

    required property AddRecipeToListAction recipeAction

    text: "Zur Einkaufsliste hinzufügen"
    enabled: button.recipeAction.ready
    onClicked: button.recipeAction.run()
}
