import QtQuick
import Zestrel

// A heading and one entry per choice; the model (ChoiceSheet) closes the sheet.
Column {
    id: sheet
    objectName: "choiceSheet"

    property QtObject model

    width: parent ? parent.width : 320
    spacing: 4

    BodyText {
        visible: text.length > 0
        text: sheet.model ? sheet.model.heading : ""
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.weight: Font.DemiBold
        bottomPadding: 8
    }
    Flickable {
        width: sheet.width
        // at most 70 % of the window
        height: Math.min(entries.height, (sheet.Window.height > 0 ? sheet.Window.height : 600) * 0.7)
        contentHeight: entries.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: entries
            width: parent.width

            Repeater {
                model: sheet.model ? sheet.model.labels : []

                TextButton {
                    required property string modelData
                    required property int index
                    objectName: "choice_" + index
                    width: entries.width
                    text: (sheet.model.icons.length > index && sheet.model.icons[index] === "edit" ? "✎  "
                           : sheet.model.icons.length > index && sheet.model.icons[index] === "link" ? "↗  " : "") + modelData
                    color: Theme.foreground
                    focus: index === 0
                    onClicked: sheet.model.choose(index)
                }
            }
        }
    }
}
