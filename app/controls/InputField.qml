import QtQuick
import QtQuick.Templates as T
import Zestrel

// A filled text field with a floating label: the label sits in the field while it is empty and
// moves up once the field has focus or text. A 2-unit border in the primary colour shows focus;
// idle, a faint one keeps the field apart from a card of the same fill. The field itself is the
// editor screen readers see, named by its label; a password field says so by itself.
T.TextField {
    id: field

    property string label
    readonly property bool raised: activeFocus || text.length > 0 || preeditText.length > 0

    implicitWidth: 280
    implicitHeight: Theme.fieldHeight
    leftPadding: Theme.fieldPaddingH
    rightPadding: Theme.fieldPaddingH
    topPadding: label.length > 0 ? Theme.fieldTopPaddingRaised : Theme.fieldPaddingV
    bottomPadding: label.length > 0 ? Theme.fieldTextBottomPadding : Theme.fieldPaddingV
    verticalAlignment: TextInput.AlignVCenter
    hoverEnabled: true
    selectByMouse: true
    color: Theme.foreground
    selectionColor: Theme.primary
    selectedTextColor: Theme.textOnPrimary
    font.pixelSize: Theme.fieldTextSize
    passwordCharacter: "•"

    Accessible.name: label.length > 0 ? label : placeholderText

    background: Rectangle {
        radius: Theme.fieldRadius
        color: Theme.container
        border.color: field.activeFocus ? Theme.primary : Theme.cardBorder
        border.width: field.activeFocus ? 2 : 1
        opacity: field.enabled ? 1 : Theme.disabledOpacity

        Text {
            x: Theme.fieldPaddingH
            y: field.raised ? Theme.fieldLabelRaisedY : (parent.height - height) / 2
            text: field.label
            textFormat: Text.PlainText
            color: field.activeFocus ? Theme.primary : Theme.textOnSurfaceVariant
            font.pixelSize: field.raised ? Theme.captionSize : Theme.fieldTextSize

            Behavior on y {
                NumberAnimation { duration: Theme.shortAnimation; easing.type: Easing.OutCubic }
            }
        }
    }
}
