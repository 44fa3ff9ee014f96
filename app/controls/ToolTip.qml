import QtQuick
import QtQuick.Templates as T
import Zestrel

// A short hint below its parent control, after a pause when shown for the pointer.
T.ToolTip {
    id: tip

    y: parent ? parent.height + Theme.toolTipGap : 0
    x: parent ? parent.width - width : 0
    delay: Theme.toolTipDelay
    leftPadding: Theme.toolTipPaddingH
    rightPadding: Theme.toolTipPaddingH
    topPadding: Theme.toolTipPaddingV
    bottomPadding: Theme.toolTipPaddingV
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent
    font.pixelSize: Theme.captionSize

    contentItem: Text {
        text: tip.text
        font: tip.font
        color: Theme.background
        textFormat: Text.PlainText
    }
    background: Rectangle {
        radius: Theme.toolTipRadius
        color: Theme.textOnSurface
    }
}
