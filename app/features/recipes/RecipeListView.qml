import QtQuick
import Zestrel

// "/": the family's recipes, searched and filtered.
Rectangle {
    id: page
    objectName: "recipeListView"

    required property RecipeListScreen screen

    color: Theme.background

    Shortcut {
        sequence: "Ctrl+F"
        enabled: page.visible
        onActivated: search.forceActiveFocus()
    }
    Shortcut {
        sequence: "Ctrl+N"
        enabled: page.visible
        onActivated: page.screen.openNewRecipe()
    }
    Shortcut {
        sequences: ["F5", StandardKey.Refresh]
        enabled: page.visible
        onActivated: page.screen.refresh()
    }

    TitleBar {
        id: titleBar
        width: parent.width
        title: "Unsere Rezepte"

        IconButton {
            objectName: "randomButton"
            text: "Zufalls-Rezept"
            onClicked: page.screen.pickRandomRecipe()
            Text { text: "⚄"; color: Theme.foreground; font.pixelSize: 22 }
        }
        IconButton {
            objectName: "favoritesOnlyButton"
            text: "Nur Favoriten"
            onClicked: page.screen.toggleShowOnlyFavorites()
            Text {
                text: page.screen.showOnlyFavorites ? "★" : "☆"
                color: page.screen.showOnlyFavorites ? Theme.primary : Theme.foreground
                font.pixelSize: 22
            }
        }
        IconButton {
            text: "Einkaufsliste"
            onClicked: page.screen.openShoppingList()
            Text { text: "☰"; color: Theme.foreground; font.pixelSize: 20 }
        }
        IconButton {
            text: "Wochenplan"
            onClicked: page.screen.openMealPlan()
            Text { text: "▦"; color: Theme.foreground; font.pixelSize: 20 }
        }
        IconButton {
            objectName: "settingsButton"
            text: "Einstellungen"
            onClicked: page.screen.openSettings()
            Text { text: "⚙"; color: Theme.foreground; font.pixelSize: 20 }
        }
    }

    Column {
        id: header
        anchors.top: titleBar.bottom
        width: parent.width
        spacing: 8

        Rectangle {
            objectName: "updateBanner"
            visible: page.screen.updateBannerVisible
            width: parent.width
            height: 48
            color: Qt.tint(Theme.background, Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.25))

            BodyText {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: download.left
                anchors.verticalCenter: parent.verticalCenter
                text: page.screen.updateText
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            TextButton {
                id: download
                objectName: "downloadButton"
                anchors.right: closeBanner.left
                anchors.verticalCenter: parent.verticalCenter
                text: "Herunterladen"
                onClicked: page.screen.downloadUpdate()
            }
            IconButton {
                id: closeBanner
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Schließen"
                onClicked: page.screen.dismissUpdateBanner()
                Text { text: "✕"; color: Theme.foreground; font.pixelSize: 16 }
            }
        }
        Rectangle {
            objectName: "offlineBanner"
            visible: page.screen.offline
            width: parent.width
            height: offlineText.implicitHeight + 20
            color: Qt.tint(Theme.background, Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.25))
            Accessible.role: Accessible.AlertMessage
            Accessible.name: offlineText.text

            BodyText {
                id: offlineText
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "Offline – gezeigte Rezepte stammen aus dem lokalen Speicher."
                wrapMode: Text.WordWrap
            }
        }
        Item {
            width: parent.width
            height: 56

            InputField {
                id: search
                objectName: "searchField"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                label: "⌕  Rezepte oder Zutaten durchsuchen"
                Accessible.name: "Rezepte oder Zutaten durchsuchen"
                text: page.screen.searchText
                onTextChanged: page.screen.searchText = text
                Keys.onEscapePressed: page.screen.clearSearch()
            }
            IconButton {
                objectName: "clearSearchButton"
                visible: page.screen.searchText.length > 0
                anchors.right: search.right
                anchors.verticalCenter: search.verticalCenter
                text: "Suche leeren"
                onClicked: page.screen.clearSearch()
                Text { text: "✕"; color: Theme.foreground; font.pixelSize: 16 }
            }
        }
        Flickable {
            id: chipRow
            objectName: "categoryChips"
            width: parent.width
            height: Theme.chipHeight + 2 * (Theme.focusRingGap + Theme.focusRingWidth)
            contentWidth: chips.width + 32
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            // Tab walks the row past the window's edge.
            ScrollToFocus {
                flickable: chipRow
            }
            Row {
                id: chips
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Repeater {
                    model: [""].concat(page.screen.categories)

                    // Exactly one chip is chosen at a time, "Alle" while no category is.
                    Chip {
                        required property string modelData
                        objectName: "chip_" + (modelData.length > 0 ? modelData : "Alle")
                        text: modelData.length > 0 ? modelData : "Alle"
                        autoExclusive: true
                        checked: page.screen.selectedCategory === modelData
                        onClicked: page.screen.selectCategory(modelData)
                    }
                }
            }
        }
    }

    Item {
        id: body
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width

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
        ListView {
            id: list
            objectName: "recipeList"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            visible: page.screen.loadError.length === 0
            model: page.screen.recipes
            spacing: 8
            reuseItems: true
            cacheBuffer: 400
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            // the last card can scroll clear of the add button
            bottomMargin: addButton.height + 2 * Theme.fabMargin
            keyNavigationEnabled: true
            activeFocusOnTab: true
            // Pull down past the top to refresh (touch pad or touch screen).
            onDragEnded: if (contentY < originY - 80) page.screen.refresh()

            delegate: RecipeCard {
                width: list.width
                screen: page.screen
            }
        }
        BodyText {
            objectName: "emptyText"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: page.screen.emptyText.length > 0
            text: page.screen.emptyText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.textOnSurfaceVariant
        }
    }

    FloatingActionButton {
        id: addButton
        objectName: "addRecipeButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.fabMargin
        text: "Rezept hinzufügen"
        onClicked: page.screen.showAddRecipeMenu()
    }
}
