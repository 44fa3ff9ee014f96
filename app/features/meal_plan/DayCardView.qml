import QtQuick
import Zestrel

// One day: its label and plus button, then one row per planned recipe with a remove button.
Rectangle {
    id: view

    required property DayCard card

    objectName: "dayCard"
    height: content.height + 16
    radius: Theme.cardRadius
    color: Theme.container
    border.color: Theme.cardBorder
    border.width: 1

    Column {
        id: content
        x: 16
        y: 8
        width: view.width - 24
        spacing: 2

        Item {
            width: parent.width
            height: 44

            BodyText {
                objectName: "dayLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: view.card.label
                font.pixelSize: 16
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton {
                objectName: "planButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Rezept für " + view.card.label + " planen"
                onClicked: view.card.pickRecipe()

                Text { text: "+"; color: Theme.primary; font.pixelSize: 24 }
            }
        }
        BodyText {
            objectName: "noRecipeText"
            visible: view.card.meals.count === 0
            bottomPadding: 8
            text: "Kein Rezept geplant"
            color: Theme.textOnSurfaceVariant
        }
        Repeater {
            model: view.card.meals

            Item {
                id: row

                required property string entryId
                required property string recipeId
                required property string title
                required property bool recipeKnown

                objectName: "plannedMeal"
                width: content.width
                height: 40

                ButtonBase {
                    id: open
                    anchors.left: parent.left
                    anchors.right: remove.left
                    anchors.rightMargin: 4
                    height: parent.height
                    enabled: row.recipeKnown
                    text: row.title
                    onClicked: view.card.open(row.recipeId)

                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: "transparent"
                        border.color: Theme.primary
                        border.width: open.activeFocus ? 2 : 0
                    }
                    Text {
                        objectName: "mealTitle"
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        color: row.recipeKnown ? Theme.foreground : Theme.textOnSurfaceVariant
                    }
                }
                IconButton {
                    id: remove
                    objectName: "removeButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 36
                    implicitHeight: 36
                    text: row.title + " entfernen"
                    onClicked: view.card.remove(row.entryId)

                    Text { text: "×"; color: Theme.textOnSurfaceVariant; font.pixelSize: 20 }
                }
            }
        }
    }
}
