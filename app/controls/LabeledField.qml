import QtQuick
import Zestrel

// A text field with its floating label and its message below. `name` gives the object names
// "<name>Field" and "<name>Error". The message is an alert and the field's description for
// screen readers. A password field (echoMode TextInput.Password) also gets a "Passwort
// anzeigen" box and, while it has the focus, a hint when Caps Lock seems to be on
// ("<name>Reveal", "<name>CapsLockHint").
Column {
    id: root

    property string name
    property alias label: input.label
    property alias text: input.text
    property int echoMode: TextInput.Normal
    property alias inputMethodHints: input.inputMethodHints
    property alias field: input
    property string message
    readonly property bool secret: echoMode === TextInput.Password

    signal edited(string text)
    signal accepted

    spacing: 4
    width: parent ? parent.width : implicitWidth

    InputField {
        id: input
        objectName: root.name + "Field"
        width: root.width
        echoMode: root.secret && reveal.checked ? TextInput.Normal : root.echoMode
        Accessible.description: capsLockHint.visible
                                ? [root.message, capsLockHint.text].filter(t => t.length > 0).join(" ")
                                : root.message
        onTextChanged: root.edited(text)
        onAccepted: root.accepted()
    }
    BodyText {
        objectName: root.name + "Error"
        text: root.message
        visible: text.length > 0
        color: Theme.error
        font.pixelSize: Theme.captionSize
        wrapMode: Text.WordWrap
        leftPadding: Theme.fieldPaddingH
        width: root.width
        Accessible.role: Accessible.AlertMessage
    }
    BodyText {
        id: capsLockHint
        objectName: root.name + "CapsLockHint"
        text: "Die Feststelltaste ist aktiviert."
        visible: root.secret && input.activeFocus && input.capsLockLikely
        color: Theme.textOnSurfaceVariant
        font.pixelSize: Theme.captionSize
        wrapMode: Text.WordWrap
        leftPadding: Theme.fieldPaddingH
        width: root.width
    }
    CheckBox {
        id: reveal
        objectName: root.name + "Reveal"
        visible: root.secret
        text: "Passwort anzeigen"
    }
}
