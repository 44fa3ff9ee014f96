import QtQuick
import Zestrel

// A text button leading to another page.
TextButton {
    font.pixelSize: 14
    font.weight: Font.Normal
}
