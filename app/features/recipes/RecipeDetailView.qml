import QtQuick
import Zestrel

// "/recipe/:id": one recipe, scaled to the chosen servings.
Rectangle {
    id: page
    objectName: "recipeDetailView"

    required property RecipeDetailScreen screen

    color: Theme.background

    TitleBar {
        id: titleBar
        width: parent.width
        title: "Rezept"

        IconButton {
            objectName: "shareButton"
            visible: page.screen.loaded
            text: "Teilen"
            onClicked: page.screen.share(page)
            Text { text: "⇪"; color: Theme.foreground; font.pixelSize: 20 }
        }
        IconButton {
            objectName: "favoriteButton"
            visible: page.screen.loaded
            text: page.screen.favorite ? "Favorit entfernen" : "Als Favorit markieren"
            onClicked: page.screen.toggleFavorite()
            Text {
                text: page.screen.favorite ? "★" : "☆"
                color: page.screen.favorite ? Theme.primary : Theme.foreground
                font.pixelSize: 22
            }
        }
        IconButton {
            objectName: "editButton"
            visible: page.screen.mayEdit
            text: "Bearbeiten"
            onClicked: page.screen.edit()
            Text { text: "✎"; color: Theme.foreground; font.pixelSize: 20 }
        }
        IconButton {
            objectName: "deleteButton"
            visible: page.screen.mayEdit
            enabled: !page.screen.actionRunning
            text: "Löschen"
            onClicked: page.screen.deleteRecipe()
            BinIcon { color: Theme.foreground }
        }
    }

    Spinner {
        anchors.centerIn: parent
        width: 36
        height: 36
        visible: page.screen.loading
    }
    BodyText {
        objectName: "loadErrorText"
        anchors.centerIn: parent
        width: parent.width - 32
        visible: page.screen.loadError.length > 0
        text: page.screen.loadError
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }

    Flickable {
        id: body

        ScrollToFocus {
            flickable: body
        }
        anchors.fill: parent
        anchors.topMargin: titleBar.height
        visible: page.screen.loaded
        contentHeight: content.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            x: 16
            y: 16
            width: Math.min(body.width - 32, 720)
            spacing: 12

            Loader {
                anchors.horizontalCenter: parent.horizontalCenter
                active: page.screen.photoPath.length > 0
                visible: active
                sourceComponent: RecipePhoto {
                    photos: page.screen.photos
                    photoPath: page.screen.photoPath
                    size: 200
                }
            }
            BodyText {
                objectName: "titleText"
                width: parent.width
                text: page.screen.title
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 26
                font.weight: Font.DemiBold
            }
            BodyText {
                width: parent.width
                visible: text.length > 0
                text: page.screen.categoriesText
                      + (page.screen.prepTimeText.length > 0
                         ? (page.screen.categoriesText.length > 0 ? "   " : "") + "◷ " + page.screen.prepTimeText : "")
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.textOnSurfaceVariant
            }
            FilledButton {
                objectName: "cookModeButton"
                label: "Kochmodus starten"
                enabled: page.screen.canCook
                onClicked: page.screen.startCookMode()
            }
            Row {
                spacing: 8
                BodyText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Portionen"
                }
                IconButton {
                    objectName: "decreaseServingsButton"
                    enabled: page.screen.canDecreaseServings
                    opacity: enabled ? 1 : 0.38
                    text: "Weniger Portionen"
                    onClicked: page.screen.decreaseServings()
                    Text { text: "−"; color: Theme.foreground; font.pixelSize: 22 }
                }
                BodyText {
                    objectName: "servingsText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    horizontalAlignment: Text.AlignHCenter
                    text: page.screen.effectiveServings
                    Accessible.name: "Portionen: " + text
                }
                IconButton {
                    objectName: "increaseServingsButton"
                    text: "Mehr Portionen"
                    onClicked: page.screen.increaseServings()
                    Text { text: "+"; color: Theme.foreground; font.pixelSize: 22 }
                }
            }
            BodyText {
                text: "Zutaten"
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Repeater {
                objectName: "ingredientLines"
                model: page.screen.ingredientLines
                BodyText {
                    required property string modelData
                    width: content.width
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                }
            }
            AddRecipeToListButton {
                recipeAction: page.screen.listAction
            }
            PlanRecipeButton {
                recipeAction: page.screen.planAction
            }
            OutlinedButton {
                objectName: "copyButton"
                visible: page.screen.isOwner
                enabled: !page.screen.actionRunning
                text: "❐  In andere Familie kopieren"
                onClicked: page.screen.copyToOtherFamily()
            }
            BodyText {
                visible: page.screen.nutritionHeading.length > 0
                text: page.screen.nutritionHeading
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Repeater {
                model: page.screen.nutritionLines
                BodyText {
                    required property string modelData
                    text: modelData
                }
            }
            BodyText {
                text: "Zubereitung"
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Repeater {
                model: page.screen.stepLines
                BodyText {
                    required property string modelData
                    width: content.width
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
}
