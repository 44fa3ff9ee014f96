import QtQuick
import Zestrel

// "/recipe/import".
FormPage {
    id: page
    objectName: "recipeImportView"

    required property RecipeImportScreen screen

    title: "Rezept importieren"

    Shortcut {
        sequence: "Escape"
        enabled: page.visible
        onActivated: page.screen.leave()
    }

    BodyText {
        width: parent.width
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        text: "Füge den Link zu einem Rezept auf einer Kochseite ein. Funktioniert bei Seiten, die ihre Rezepte in einem strukturierten Format bereitstellen (die meisten großen Rezeptportale tun das) — nicht garantiert bei jeder Webseite."
    }
    LabeledField {
        name: "address"
        label: "Rezept-URL"
        inputMethodHints: Qt.ImhUrlCharactersOnly
        text: page.screen.address
        onEdited: text => page.screen.address = text
        onAccepted: page.screen.startImport()
        Component.onCompleted: field.forceActiveFocus()
    }
    ErrorText {
        text: page.screen.errorText
    }
    FilledButton {
        objectName: "importButton"
        label: "Importieren"
        busy: page.screen.busy
        width: parent.width
        onClicked: page.screen.startImport()
    }
}
