import QtQuick
import Zestrel

// A button's caption: its text and font, one line, never read as markup.
Text {
    property Item control

    text: control.text
    font: control.font
    textFormat: Text.PlainText
    elide: Text.ElideRight
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
