import QtQuick
import Zestrel

// A text field with its floating label and its message below. `name` gives the object names
// "<name>Field" and "<name>Error".
Column {
    id: root

    property string name
    property alias label: input.label
    property alias text: input.text
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    property alias field: input
    property string message

    signal edited(string text)
    signal accepted

    spacing: 4
    width: parent ? parent.width : implicitWidth

    InputField {
        id: input
        objectName: root.name + "Field"
        width: root.width
        Accessible.description: root.message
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
    }
}
