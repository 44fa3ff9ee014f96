import QtQuick
import QtQuick.Controls
import Zestrel

// A text button leading to another page.
Button {
    id: control

    flat: true
    font.pixelSize: 14
    font.capitalization: Font.MixedCase

    contentItem: Text {
        text: control.text
        font: control.font
        color: Theme.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: 40
        radius: Theme.buttonRadius
        color: Theme.primary
        opacity: control.down ? 0.14 : control.hovered ? 0.07 : 0
    }
}
