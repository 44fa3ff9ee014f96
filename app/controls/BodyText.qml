import QtQuick
import Zestrel

// Running text in the theme's colours and size. It shows what users, the backend and web pages
// wrote: plain text, never read as markup. Screen readers read it as static text named by its
// content, or as a heading (a title) with `heading`.
Text {
    property bool heading: false

    color: Theme.foreground
    font.pixelSize: Theme.bodySize
    textFormat: Text.PlainText

    Accessible.role: heading ? Accessible.Heading : Accessible.StaticText
    Accessible.name: text
}
