import QtQuick
import Zestrel

// The usual menu of a text field on right click (or the menu key, or Shift+F10): cut, copy,
// paste, select all. What is hidden behind a password's dots is neither cut nor copied.
Menu {
    id: menu

    // The TextField or TextArea it acts on.
    required property Item editor
    readonly property bool secret: editor.echoMode !== undefined
                                   && editor.echoMode !== TextInput.Normal
    readonly property bool hasSelection: editor.selectedText.length > 0

    objectName: "fieldMenu"

    // Made for one opening.
    onClosed: {
        editor.menuOpen = false
        destroy()
    }

    MenuItem {
        objectName: "cutItem"
        text: "Ausschneiden"
        enabled: !menu.secret && !menu.editor.readOnly && menu.hasSelection
        onTriggered: menu.editor.cut()
    }
    MenuItem {
        objectName: "copyItem"
        text: "Kopieren"
        enabled: !menu.secret && menu.hasSelection
        onTriggered: menu.editor.copy()
    }
    MenuItem {
        objectName: "pasteItem"
        text: "Einfügen"
        enabled: !menu.editor.readOnly && menu.editor.canPaste
        onTriggered: menu.editor.paste()
    }
    MenuItem {
        objectName: "selectAllItem"
        text: "Alles auswählen"
        enabled: menu.editor.length > 0
        onTriggered: menu.editor.selectAll()
    }
}
