import QtQuick
import Zestrel

// "Zum Wochenplan hinzufügen" for the recipe detail view: action: the screen's
// PlanRecipeAction.
OutlinedButton {
    id: button
    objectName: "planRecipeButton"

    required property PlanRecipeAction action

    text: "Zum Wochenplan hinzufügen"
    enabled: button.action.ready
    onClicked: button.action.run()
}
