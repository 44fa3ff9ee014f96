import QtQuick
import QtQuick.Templates as T
import Zestrel

FormPage {
    id: page

    required property UnitConverterScreen screen

    title: "Mengeneinheiten-Umrechner"

    // TODO(controls): SegmentedChoice
    Row {
        objectName: "modeChoice"
        width: parent.width
        Accessible.role: Accessible.PageTabList

        Repeater {
            model: ["Gewicht", "Volumen"]

            TextButton {
                required property int index
                required property string modelData
                objectName: "mode" + index
                width: parent.width / 2
                text: modelData
                outlined: true
                color: page.screen.mode === index ? Theme.textOnPrimary : Theme.primary
                Accessible.role: Accessible.PageTab
                Accessible.checkable: true
                Accessible.checked: page.screen.mode === index
                onClicked: page.screen.mode = index

                Rectangle {
                    anchors.fill: parent
                    z: -1
                    radius: Theme.buttonRadius
                    color: Theme.primary
                    visible: page.screen.mode === parent.index
                }
            }
        }
    }

    Row {
        width: parent.width
        spacing: 12

        InputField {
            id: quantity
            objectName: "quantityField"
            width: parent.width - unitChoice.width - parent.spacing
            label: "Menge"
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            text: page.screen.quantityText
            onTextChanged: page.screen.quantityText = text
        }

        // TODO(controls): ComboBox
        T.ComboBox {
            id: unitChoice
            objectName: "unitChoice"
            width: 150
            height: quantity.height
            model: page.screen.unitNames
            currentIndex: page.screen.unitIndex
            onActivated: index => page.screen.unitIndex = index
            Accessible.name: "Einheit"

            background: Rectangle {
                radius: Theme.fieldRadius
                color: Theme.container
                border.color: unitChoice.activeFocus ? Theme.primary : Theme.cardBorder
                border.width: unitChoice.activeFocus ? 2 : 1
            }
            contentItem: Text {
                leftPadding: Theme.fieldPaddingH
                verticalAlignment: Text.AlignVCenter
                text: unitChoice.displayText
                textFormat: Text.PlainText
                color: Theme.foreground
                font.pixelSize: 16
                elide: Text.ElideRight
            }
            delegate: T.ItemDelegate {
                required property int index
                required property string modelData
                width: unitChoice.width
                height: 40
                highlighted: unitChoice.highlightedIndex === index
                contentItem: Text {
                    leftPadding: Theme.fieldPaddingH
                    verticalAlignment: Text.AlignVCenter
                    text: parent.modelData
                    textFormat: Text.PlainText
                    color: Theme.foreground
                    font.pixelSize: 15
                }
                background: Rectangle {
                    color: parent.highlighted ? Theme.divider : "transparent"
                }
            }
            popup: T.Popup {
                y: unitChoice.height
                width: unitChoice.width
                implicitHeight: contentItem.implicitHeight
                padding: 4
                contentItem: ListView {
                    clip: true
                    implicitHeight: contentHeight
                    model: unitChoice.popup.visible ? unitChoice.delegateModel : null
                    currentIndex: unitChoice.highlightedIndex
                }
                background: Rectangle {
                    radius: 8
                    color: Theme.container
                    border.color: Theme.cardBorder
                }
            }
        }
    }

    BodyText {
        text: "Entspricht:"
        font.weight: Font.DemiBold
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Repeater {
        model: page.screen.results

        BodyText {
            required property string modelData
            objectName: "resultLine"
            text: modelData
            textFormat: Text.PlainText
            font.pixelSize: 16
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
