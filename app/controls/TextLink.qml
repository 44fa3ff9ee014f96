import QtQuick
import Zestrel

// A text button leading to another page.
TextButton {
    font.pixelSize: Theme.labelSize
    font.weight: Font.Normal
}
