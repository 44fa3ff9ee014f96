import QtQuick
import Zestrel

// Running text in the theme's colours and size. It shows what users, the backend and web pages
// wrote: plain text, never read as markup.
Text {
    color: Theme.foreground
    font.pixelSize: Theme.bodySize
    textFormat: Text.PlainText
}
