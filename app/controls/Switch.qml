import QtQuick
import QtQuick.Templates as T
import Zestrel

// An on/off switch with its label to the left, for settings that apply at once.
T.Switch {
    id: control

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(implicitContentHeight, Theme.touchTarget) + topPadding + bottomPadding
    padding: 0
    spacing: Theme.controlSpacing
    hoverEnabled: true
    focusPolicy: Theme.tabFocus
    font.pixelSize: Theme.bodySize
    opacity: enabled ? 1 : Theme.disabledOpacity

    Accessible.name: text
    // Qt 6.4 would toggle it for the screen reader even while disabled, and without a click.
    Accessible.onPressAction: pressByScreenReader()
    Accessible.onToggleAction: pressByScreenReader()

    function pressByScreenReader() {
        if (!enabled)
            return
        toggle()
        toggled()
        clicked()
    }

    // A held Space toggles once.
    Keys.onPressed: event => { if (event.key === Qt.Key_Space && event.isAutoRepeat) event.accepted = true }
    Keys.onReleased: event => { if (event.key === Qt.Key_Space && event.isAutoRepeat) event.accepted = true }

    indicator: Rectangle {
        x: control.width - width
        y: (control.height - height) / 2
        implicitWidth: Theme.switchWidth
        implicitHeight: Theme.switchHeight
        radius: height / 2
        color: control.checked ? Theme.primary : Theme.container
        border.color: control.checked ? Theme.primary : Theme.outline
        border.width: 2

        Rectangle {
            readonly property real travel: parent.width - parent.height
            x: Theme.switchThumbInset + (control.visualPosition * travel)
            y: Theme.switchThumbInset
            width: parent.height - 2 * Theme.switchThumbInset
            height: width
            radius: width / 2
            color: control.checked ? Theme.textOnPrimary : Theme.outline

            Behavior on x {
                enabled: !control.pressed
                NumberAnimation { duration: Theme.shortAnimation; easing.type: Theme.easeOut }
            }
        }
        StateLayer {
            control: control
            color: Theme.primary
        }
        FocusRing {
            control: control
        }
    }
    contentItem: Text {
        rightPadding: Theme.switchWidth + control.spacing
        text: control.text
        font: control.font
        color: Theme.foreground
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
