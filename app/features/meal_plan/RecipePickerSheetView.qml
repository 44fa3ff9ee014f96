import QtQuick
import QtQuick.Window
import Zestrel

// The recipe picker: a search field and the matching recipes; a click chooses one.
FocusScope {
    id: sheet
    objectName: "recipePicker"

    // A RecipePickerSheet.
    property QtObject model

    implicitHeight: Window.height * 0.7 - 48

    Component.onCompleted: search.forceActiveFocus()

    InputField {
        id: search
        objectName: "recipeSearchField"
        width: parent.width
        label: "Rezept suchen"
        text: sheet.model ? sheet.model.searchText : ""
        onTextChanged: if (sheet.model) sheet.model.searchText = text
        Keys.onDownPressed: list.forceActiveFocus()
    }
    BodyText {
        objectName: "noMatchText"
        anchors.top: search.bottom
        anchors.topMargin: 16
        visible: list.count === 0
        text: "Keine Rezepte gefunden."
        color: Theme.textOnSurfaceVariant
    }
    ListView {
        id: list
        objectName: "recipeChoices"
        anchors.top: search.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: sheet.model ? sheet.model.matches : null
        activeFocusOnTab: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds

        delegate: ButtonBase {
            id: choice

            required property string recipeId
            required property string title

            width: list.width
            height: 44
            focus: ListView.isCurrentItem
            text: title
            onClicked: sheet.model.choose(recipeId)

            Rectangle {
                anchors.fill: parent
                radius: 8
                color: choice.hovered ? Theme.surface : "transparent"
                border.color: Theme.primary
                border.width: choice.activeFocus ? 2 : 0
            }
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: choice.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.foreground
                font.pixelSize: 15
            }
        }
    }
}
