import QtQuick
import QtQuick.Templates as T
import Zestrel

// A row of exclusive choices, such as the appearance: `model` lists the labels, `currentIndex`
// is the chosen one and `activated` reports the user's choice. Tab reaches each segment, Space
// chooses it, the arrow keys move the choice along the row.
Row {
    id: choice

    property alias model: segments.model
    property int currentIndex: -1
    property string name

    signal activated(int index)

    spacing: Theme.segmentSpacing

    function choose(index) {
        if (index < 0 || index >= segments.count)
            return
        currentIndex = index
        segments.itemAt(index).forceActiveFocus(Qt.TabFocusReason)
        activated(index)
    }

    Accessible.role: Accessible.Grouping
    Accessible.name: name

    T.ButtonGroup {
        id: group
    }
    Repeater {
        id: segments

        ButtonBase {
            id: segment

            required property int index
            required property string modelData

            text: modelData
            checkable: true
            exclusive: true
            checked: index === choice.currentIndex
            T.ButtonGroup.group: group
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: Theme.segmentHeight
            leftPadding: Theme.segmentPaddingH
            rightPadding: Theme.segmentPaddingH
            topPadding: 0
            bottomPadding: 0
            font.pixelSize: Theme.labelSize
            font.weight: Font.DemiBold
            opacity: choice.enabled ? 1 : Theme.disabledOpacity

            onClicked: choice.choose(index)
            Keys.onLeftPressed: choice.choose(index - 1)
            Keys.onRightPressed: choice.choose(index + 1)

            background: Rectangle {
                radius: Theme.chipRadius
                color: segment.checked ? Theme.primary : "transparent"
                border.color: segment.checked ? Theme.primary : Theme.outlinedButtonBorder
                border.width: 1

                StateLayer {
                    control: segment
                    color: segment.checked ? Theme.textOnPrimary : Theme.foreground
                }
                FocusRing {
                    control: segment
                }
            }
            contentItem: ButtonLabel {
                control: segment
                color: segment.checked ? Theme.textOnPrimary : Theme.foreground
            }
        }
    }
}
