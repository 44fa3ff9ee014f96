import QtQuick
import Zestrel

// One recipe of the list: photo or initial, title, subtitle, favourite star and chevron.
Rectangle {
    id: card

    required property RecipeListScreen screen
    required property string recipeId
    required property string title
    required property string subtitle
    required property string avatarLetter
    required property var photoPath
    required property bool favorite

    height: 72
    radius: Theme.listRowRadius
    color: Theme.container
    border.color: activeFocus ? Theme.primary : Theme.cardBorder
    border.width: activeFocus ? 2 : 1
    activeFocusOnTab: true

    Accessible.role: Accessible.ListItem
    Accessible.name: title + ", " + subtitle
    Accessible.onPressAction: card.screen.openRecipe(card.recipeId)
    Keys.onReturnPressed: card.screen.openRecipe(card.recipeId)
    Keys.onEnterPressed: card.screen.openRecipe(card.recipeId)

    MouseArea {
        anchors.fill: parent
        cursorShape: Theme.pointingCursor
        onClicked: card.screen.openRecipe(card.recipeId)
    }
    Loader {
        id: leading
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        sourceComponent: card.photoPath ? photoComponent : avatarComponent
    }
    Component {
        id: photoComponent
        RecipePhoto {
            photos: card.screen.photos
            photoPath: card.photoPath
            size: 40
        }
    }
    Component {
        id: avatarComponent
        Rectangle {
            radius: 20
            color: Theme.primary
            Text {
                anchors.centerIn: parent
                text: card.avatarLetter
                textFormat: Text.PlainText
                color: Theme.textOnPrimary
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
        }
    }
    Column {
        anchors.left: leading.right
        anchors.leftMargin: 16
        anchors.right: star.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        BodyText {
            objectName: "cardTitle"
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 16
        }
        BodyText {
            width: parent.width
            text: card.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textOnSurfaceVariant
            font.pixelSize: 13
        }
    }
    IconButton {
        id: star
        objectName: "favoriteButton"
        anchors.right: chevron.left
        anchors.verticalCenter: parent.verticalCenter
        text: card.favorite ? "Favorit entfernen" : "Als Favorit markieren"
        onClicked: card.screen.toggleFavorite(card.recipeId)

        Text {
            text: card.favorite ? "★" : "☆"
            color: card.favorite ? Theme.primary : Theme.textOnSurfaceVariant
            font.pixelSize: 22
        }
    }
    Text {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: "›"
        color: Theme.textOnSurfaceVariant
        font.pixelSize: 24
    }
}
