import QtQuick
import Zestrel

// A form's error line: the failure of its last action in the error colour, announced to screen
// readers, and out of the layout while there is none.
BodyText {
    objectName: "errorText"
    visible: text.length > 0
    color: Theme.error
    wrapMode: Text.WordWrap
    width: parent ? parent.width : implicitWidth

    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
}
