import QtQuick
import Zestrel

// A form's error line: the failure of its last action, announced to screen readers, and out of
// the layout while there is none. With a `hint` (a plain sentence for the failures people meet)
// the hint comes first in the error colour and the technical line follows in small secondary
// type; without one the technical line stands alone in the error colour. The technical line can
// be selected and copied, for a question to the family's admin or a bug report. Screen readers
// meet one alert: named by the hint, described by the technical line (or named by the line).
Column {
    id: root

    property string text
    property string hint
    readonly property bool hasHint: hint.length > 0

    objectName: "errorText"
    visible: text.length > 0
    width: parent ? parent.width : implicitWidth
    spacing: 2

    Accessible.role: Accessible.AlertMessage
    Accessible.name: hasHint ? hint : text
    Accessible.description: hasHint ? text : ""

    BodyText {
        objectName: "errorHint"
        visible: root.hasHint
        width: root.width
        text: root.hint
        color: Theme.error
        wrapMode: Text.WordWrap

        // The alert itself carries it.
        Accessible.ignored: true
    }
    TextEdit {
        objectName: "errorDetail"
        width: root.width
        text: root.text
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        activeFocusOnPress: false
        // Word breaks first; a long address without any breaks where a line ends.
        wrapMode: TextEdit.Wrap
        color: root.hasHint ? Theme.textOnSurfaceVariant : Theme.error
        selectionColor: Theme.primary
        selectedTextColor: Theme.textOnPrimary
        font.pixelSize: root.hasHint ? Theme.captionSize : Theme.bodySize

        // Below a hint, the line can be read on its own; alone, it is the alert's name.
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !root.hasHint
    }
}
