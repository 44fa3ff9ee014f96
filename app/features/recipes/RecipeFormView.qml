import QtQuick
import Zestrel

// "/recipe/new" and "/recipe/:id/edit".
Rectangle {
    id: page
    objectName: "recipeFormView"

    required property RecipeFormScreen screen

    color: Theme.background

    Shortcut {
        sequence: "Escape"
        enabled: page.visible
        onActivated: page.screen.leave()
    }
    Shortcut {
        sequence: StandardKey.Save
        enabled: page.visible
        onActivated: page.screen.save()
    }

    TitleBar {
        id: titleBar
        width: parent.width
        title: page.screen.isEditing ? "Rezept bearbeiten" : "Neues Rezept"
    }


    Spinner {
        anchors.centerIn: parent
        width: 36
        height: 36
        visible: page.screen.loading
    }

    Flickable {
        id: body

        ScrollToFocus {
            flickable: body
        }
        anchors.fill: parent
        anchors.topMargin: titleBar.height
        visible: !page.screen.loading
        contentHeight: form.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: form
            x: 16
            y: 16
            width: Math.min(body.width - 32, 720)
            spacing: 14

            InputField {
                objectName: "titleField"
                width: parent.width
                label: "Titel"
                text: page.screen.title
                onTextChanged: page.screen.title = text
                focus: true
            }
            Row {
                spacing: 12
                Item {
                    width: 80
                    height: 80
                    Image {
                        anchors.fill: parent
                        visible: page.screen.photoPreview.toString().length > 0
                        source: page.screen.photoPreview
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        sourceSize.width: 160
                        sourceSize.height: 160
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: page.screen.photoPreview.toString().length === 0
                        text: page.screen.hasExistingPhoto ? "▨" : "⊘"
                        color: Theme.textOnSurfaceVariant
                        font.pixelSize: 48
                    }
                }
                TextButton {
                    objectName: "pickPhotoButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "▧  Foto auswählen"
                    onClicked: page.screen.pickPhoto()
                }
            }
            BodyText { text: "Kategorien"; font.weight: Font.DemiBold }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: page.screen.categories
                    Chip {
                        required property string modelData
                        objectName: "categoryChip_" + modelData
                        text: modelData
                        checked: page.screen.selectedCategories.indexOf(modelData) >= 0
                        onClicked: page.screen.toggleCategory(modelData)
                    }
                }
            }
            Row {
                spacing: 8
                BodyText { anchors.verticalCenter: parent.verticalCenter; text: "Portionen" }
                IconButton {
                    objectName: "decreaseServingsButton"
                    enabled: page.screen.servings > 1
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
                    text: page.screen.servings
                }
                IconButton {
                    objectName: "increaseServingsButton"
                    text: "Mehr Portionen"
                    onClicked: page.screen.increaseServings()
                    Text { text: "+"; color: Theme.foreground; font.pixelSize: 22 }
                }
            }
            InputField {
                objectName: "prepTimeField"
                width: parent.width
                label: "Geschätzte Arbeitszeit (Minuten, optional)"
                inputMethodHints: Qt.ImhDigitsOnly
                text: page.screen.prepTime
                onTextChanged: page.screen.prepTime = text
            }
            BodyText { text: "Nährwerte pro Portion (optional)"; font.weight: Font.DemiBold }
            Grid {
                columns: 2
                spacing: 8
                width: parent.width
                InputField {
                    objectName: "kcalField"
                    width: (form.width - 8) / 2
                    label: "kcal"
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: page.screen.kcal
                    onTextChanged: page.screen.kcal = text
                }
                InputField {
                    width: (form.width - 8) / 2
                    label: "Eiweiß (g)"
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: page.screen.protein
                    onTextChanged: page.screen.protein = text
                }
                InputField {
                    width: (form.width - 8) / 2
                    label: "Kohlenhydrate (g)"
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: page.screen.carbs
                    onTextChanged: page.screen.carbs = text
                }
                InputField {
                    width: (form.width - 8) / 2
                    label: "Fett (g)"
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: page.screen.fat
                    onTextChanged: page.screen.fat = text
                }
            }
            IngredientInputList {
                objectName: "ingredientInputList"
                width: parent.width
                rows: page.screen.ingredientRows
                onAddRow: page.screen.addIngredientRow()
                onRemoveRow: index => page.screen.removeIngredientRow(index)
            }
            BodyText { text: "Zubereitung"; font.pixelSize: 16; font.weight: Font.DemiBold }
            Repeater {
                model: page.screen.stepRows
                Row {
                    id: stepRow
                    required property var modelData
                    required property int index
                    width: form.width
                    spacing: 8
                    BodyText {
                        width: 28
                        anchors.verticalCenter: parent.verticalCenter
                        text: (stepRow.index + 1) + "."
                    }
                    TextArea {
                        objectName: "stepField_" + stepRow.index
                        width: stepRow.width - 28 - remove.width - 16
                        text: stepRow.modelData.text
                        onTextChanged: stepRow.modelData.text = text
                        Accessible.name: "Schritt " + (stepRow.index + 1)
                    }
                    IconButton {
                        id: remove
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Schritt entfernen"
                        onClicked: page.screen.removeStep(stepRow.index)
                        Text { text: "✕"; color: Theme.foreground; font.pixelSize: 16 }
                    }
                }
            }
            TextButton {
                objectName: "addStepButton"
                text: "+  Schritt hinzufügen"
                onClicked: page.screen.addStep()
            }
            ErrorText {
                text: page.screen.errorText
            }
            FilledButton {
                objectName: "saveButton"
                width: parent.width
                label: "Speichern"
                busy: page.screen.busy
                enabled: !page.screen.busy && page.screen.canSave
                onClicked: page.screen.save()
            }
        }
    }
}
