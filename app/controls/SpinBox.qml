import QtQuick
import QtQuick.Templates as T
import Zestrel

// A whole number with − and + beside it (servings); typed in, or stepped with the buttons and
// the arrow keys. `label` names it for screen readers.
T.SpinBox {
    id: control

    property string label

    implicitWidth: Theme.spinBoxWidth
    implicitHeight: Theme.textButtonHeight
    leftPadding: down.indicator.width
    rightPadding: up.indicator.width
    editable: true
    hoverEnabled: true
    font.pixelSize: Theme.fieldTextSize
    opacity: enabled ? 1 : Theme.disabledOpacity

    Accessible.name: label

    contentItem: TextInput {
        text: control.displayText
        font: control.font
        color: Theme.foreground
        selectionColor: Theme.primary
        selectedTextColor: Theme.textOnPrimary
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        readOnly: !control.editable
        validator: control.validator
        inputMethodHints: Qt.ImhDigitsOnly
        selectByMouse: true
    }
    down.indicator: Rectangle {
        x: 0
        height: control.height
        implicitWidth: Theme.textButtonHeight
        radius: Theme.fieldRadius
        color: control.down.pressed ? Theme.cardBorder : "transparent"
        opacity: control.value > control.from ? 1 : Theme.disabledOpacity

        Text {
            anchors.centerIn: parent
            text: "−"
            font.pixelSize: Theme.titleSize
            color: Theme.foreground
        }
    }
    up.indicator: Rectangle {
        x: control.width - width
        height: control.height
        implicitWidth: Theme.textButtonHeight
        radius: Theme.fieldRadius
        color: control.up.pressed ? Theme.cardBorder : "transparent"
        opacity: control.value < control.to ? 1 : Theme.disabledOpacity

        Text {
            anchors.centerIn: parent
            text: "+"
            font.pixelSize: Theme.titleSize
            color: Theme.foreground
        }
    }
    background: Rectangle {
        radius: Theme.fieldRadius
        color: Theme.container
        border.color: control.activeFocus ? Theme.primary : Theme.cardBorder
        border.width: control.activeFocus ? 2 : 1

        FocusRing {
            control: control
        }
    }
}
