import QtQuick
import Zestrel

FormPage {
    id: page

    required property UnitConverterScreen screen

    title: "Mengeneinheiten-Umrechner"

    SegmentedChoice {
        objectName: "modeChoice"
        name: "Art"
        width: parent.width
        model: ["Gewicht", "Volumen"]
        currentIndex: page.screen.mode
        onActivated: index => page.screen.mode = index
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

        ComboBox {
            id: unitChoice
            objectName: "unitChoice"
            label: "Einheit"
            width: 150
            height: quantity.height
            model: page.screen.unitNames
            currentIndex: page.screen.unitIndex
            onActivated: index => page.screen.unitIndex = index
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
