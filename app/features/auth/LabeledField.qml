import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zestrel

// A text field with its label above and its message below. `name` gives the object names
// "<name>Field" and "<name>Error".
ColumnLayout {
    id: root

    property string name
    property alias label: caption.text
    property alias text: input.text
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    property alias field: input
    property string message

    signal edited(string text)
    signal accepted

    spacing: 4
    Layout.fillWidth: true

    Label {
        id: caption
        color: Theme.textOnSurfaceVariant
        font.pixelSize: 13
    }
    TextField {
        id: input
        objectName: root.name + "Field"
        Layout.fillWidth: true
        selectByMouse: true
        onTextChanged: root.edited(text)
        onAccepted: root.accepted()
    }
    Label {
        objectName: root.name + "Error"
        text: root.message
        visible: text.length > 0
        color: Theme.error
        font.pixelSize: 12
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
