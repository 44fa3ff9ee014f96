import QtQuick
import QtQuick.Templates as T
import Zestrel

// A check box with its label to the right (the shopping list's ticks). The whole row takes the
// pointer; Space toggles it.
T.CheckBox {
    id: control

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(implicitContentHeight, Theme.touchTarget) + topPadding + bottomPadding
    padding: 0
    spacing: Theme.controlSpacing
    hoverEnabled: true
    focusPolicy: Theme.tabFocus
    font.pixelSize: Theme.bodySize
    opacity: enabled ? 1 : Theme.disabledOpacity

    // By number, as in Theme: 0 is Qt.Unchecked, 1 Qt.PartiallyChecked.
    readonly property bool unchecked: checkState === 0
    readonly property bool partlyChecked: checkState === 1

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
        x: (Theme.touchTarget - width) / 2
        y: (control.height - height) / 2
        implicitWidth: Theme.indicatorSize
        implicitHeight: Theme.indicatorSize
        radius: Theme.indicatorRadius
        color: control.unchecked ? "transparent" : Theme.primary
        border.color: control.unchecked ? Theme.textOnSurfaceVariant : Theme.primary
        border.width: 2

        // the tick, or the bar of a partly checked box
        Rectangle {
            objectName: "partlyCheckedBar"
            visible: control.partlyChecked
            anchors.centerIn: parent
            width: parent.width - 8
            height: 2
            color: Theme.textOnPrimary
        }
        Item {
            objectName: "tick"
            visible: control.checked
            anchors.fill: parent
            rotation: -45
            Rectangle { x: 5; y: 7; width: 2; height: 5; color: Theme.textOnPrimary; antialiasing: true }
            Rectangle { x: 5; y: 10; width: 11; height: 2; color: Theme.textOnPrimary; antialiasing: true }
        }
        Rectangle {
            anchors.centerIn: parent
            width: Theme.touchTarget
            height: Theme.touchTarget
            radius: width / 2
            z: -1
            color: Theme.primary
            opacity: control.down ? Theme.pressOpacity : control.hovered ? Theme.hoverOpacity : 0
        }
        FocusRing {
            control: control
        }
    }
    contentItem: Text {
        leftPadding: Theme.touchTarget + control.spacing - Theme.controlSpacing
        text: control.text
        font: control.font
        color: Theme.foreground
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
