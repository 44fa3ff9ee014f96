import QtQuick
import Zestrel

// A screen's main action, floating in a lower corner over the content: a filled square with
// rounded corners and one symbol. `text` names it for the tooltip, which shows on hover and on
// keyboard focus, and for screen readers.
ButtonBase {
    id: control

    property string symbol: "+"

    implicitWidth: Theme.fabSize
    implicitHeight: Theme.fabSize
    padding: 0
    opacity: enabled ? 1 : Theme.disabledOpacity

    background: Rectangle {
        radius: Theme.fabRadius
        color: Theme.primary

        StateLayer {
            control: control
            color: Theme.textOnPrimary
        }
        FocusRing {
            control: control
        }
    }
    contentItem: Text {
        text: control.symbol
        textFormat: Text.PlainText
        color: Theme.textOnPrimary
        font.pixelSize: Theme.fabSymbolSize
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
    ToolTip {
        objectName: "toolTip"
        // above the button: it sits at the bottom of its page
        y: -height - Theme.toolTipGap
        text: control.text
        visible: (control.hovered && !control.down) || control.activeFocus
    }
}
