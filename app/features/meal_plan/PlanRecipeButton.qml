import QtQuick
import Zestrel

// "Zum Wochenplan hinzufügen" for the recipe detail view: recipeAction: the screen's
// PlanRecipeAction.
OutlinedButton {
    id: button
    objectName: "planRecipeButton"

    required property PlanRecipeAction recipeAction

    text: "Zum Wochenplan hinzufügen"
    enabled: button.recipeAction.ready
    onClicked: button.recipeAction.run()
}
