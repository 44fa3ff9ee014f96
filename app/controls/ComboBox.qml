import QtQuick
import QtQuick.Templates as T
import Zestrel

// A choice from a list (units, families): the chosen entry in a field, the list in a pop-up
// below it. The arrow keys change the choice directly; Space opens the list, Escape closes it.
// `label` names it for screen readers.
T.ComboBox {
    id: control

    property string label

    implicitWidth: Theme.comboBoxWidth
    implicitHeight: Theme.comboBoxHeight
    leftPadding: Theme.fieldPaddingH
    rightPadding: Theme.fieldPaddingH + indicator.width
    hoverEnabled: true
    font.pixelSize: Theme.bodySize
    opacity: enabled ? 1 : Theme.disabledOpacity

    Accessible.name: label

    delegate: T.ItemDelegate {
        id: entry

        required property var model
        required property int index

        width: ListView.view.width
        implicitHeight: Theme.menuItemHeight
        leftPadding: Theme.menuItemPaddingH
        rightPadding: Theme.menuItemPaddingH
        text: control.textRole ? model[control.textRole] : model.modelData
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
        font: control.font

        contentItem: Text {
            text: entry.text
            font: entry.font
            color: entry.index === control.currentIndex ? Theme.primary : Theme.foreground
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: Theme.foreground
            opacity: entry.down ? Theme.pressOpacity : entry.highlighted ? Theme.hoverOpacity : 0
        }
    }
    indicator: Text {
        x: control.width - width - Theme.fieldPaddingH
        y: (control.height - height) / 2
        text: "▾"
        font.pixelSize: Theme.fieldTextSize
        color: Theme.textOnSurfaceVariant
    }
    contentItem: Text {
        text: control.displayText
        font: control.font
        color: Theme.foreground
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: Theme.fieldRadius
        color: Theme.container
        border.color: control.activeFocus || control.popup.visible ? Theme.primary : Theme.cardBorder
        border.width: control.activeFocus ? 2 : 1

        StateLayer {
            control: control
            color: Theme.foreground
        }
        FocusRing {
            control: control
        }
    }
    popup: T.Popup {
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
        topPadding: Theme.menuPaddingV
        bottomPadding: Theme.menuPaddingV
        leftPadding: 0
        rightPadding: 0

        contentItem: ListView {
            implicitHeight: contentHeight
            clip: true
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds

            T.ScrollBar.vertical: ScrollBar {}
        }
        background: Rectangle {
            radius: Theme.menuRadius
            color: Theme.container
            border.color: Theme.cardBorder
            border.width: 1
        }
    }
}
