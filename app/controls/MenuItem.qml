import QtQuick
import QtQuick.Templates as T
import Zestrel

// One entry of a Menu: its label, highlighted under the pointer or the arrow keys.
T.MenuItem {
    id: control

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Theme.menuItemHeight
    leftPadding: Theme.menuItemPaddingH
    rightPadding: Theme.menuItemPaddingH
    hoverEnabled: true
    font.pixelSize: Theme.bodySize
    opacity: enabled ? 1 : Theme.disabledOpacity

    Accessible.name: text

    contentItem: Text {
        text: control.text
        font: control.font
        color: Theme.foreground
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        color: Theme.foreground
        opacity: control.down ? Theme.pressOpacity : control.highlighted ? Theme.hoverOpacity : 0
    }
}
