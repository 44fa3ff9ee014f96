import QtQuick
import Zestrel

// Running text in the theme's colours and size.
Text {
    color: Theme.foreground
    font.pixelSize: Theme.bodySize
}
