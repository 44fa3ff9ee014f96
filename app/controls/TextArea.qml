import QtQuick
import QtQuick.Templates as T
import Zestrel

// Multi-line plain text (a recipe's steps) with its label above the text. Tab leaves the field
// as in every other control; the text is never read as markup.
T.TextArea {
    id: control

    property string label

    implicitWidth: 280
    implicitHeight: Math.max(Theme.textAreaHeight, contentHeight + topPadding + bottomPadding)
    leftPadding: Theme.fieldPaddingH
    rightPadding: Theme.fieldPaddingH
    topPadding: label.length > 0 ? Theme.fieldTopPaddingRaised : Theme.fieldPaddingV
    bottomPadding: Theme.fieldPaddingV
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    hoverEnabled: true
    selectByMouse: true
    color: Theme.foreground
    selectionColor: Theme.primary
    selectedTextColor: Theme.textOnPrimary
    font.pixelSize: Theme.fieldTextSize

    Accessible.name: label

    Keys.onTabPressed: event => {
        const next = nextItemInFocusChain(true)
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
    }
    Keys.onBacktabPressed: event => {
        const previous = nextItemInFocusChain(false)
        if (previous)
            previous.forceActiveFocus(Qt.BacktabFocusReason)
    }

    background: Rectangle {
        radius: Theme.fieldRadius
        color: Theme.container
        border.color: control.activeFocus ? Theme.primary : Theme.cardBorder
        border.width: control.activeFocus ? 2 : 1
        opacity: control.enabled ? 1 : Theme.disabledOpacity

        Text {
            x: Theme.fieldPaddingH
            y: Theme.fieldLabelRaisedY
            text: control.label
            textFormat: Text.PlainText
            color: control.activeFocus ? Theme.primary : Theme.textOnSurfaceVariant
            font.pixelSize: Theme.captionSize
        }
    }
}
