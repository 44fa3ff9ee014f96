pragma ComponentBehavior: Bound
import QtQuick
import Zestrel

// A recipe as a picture to share: a dark card of fixed width whose height follows the content.
// Rendered off-screen only, so it takes no focus and says nothing to screen readers.
Rectangle {
    id: card

    required property ShareCardContent content

    readonly property color boxColour: "#1C2A29"
    readonly property color accent: "#20C4B0"
    readonly property int margin: ShareCardContent.Margin

    width: ShareCardContent.CardWidth
    height: column.implicitHeight + 2 * margin
    color: "#0D1416"

    component CardText: Text {
        width: parent ? parent.width : 0
        color: "white"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodySize
    }

    component Gap: Item {
        width: 1
    }

    // A heading and its lines on the box colour.
    component LineBox: Rectangle {
        id: box

        required property string heading
        required property var lines
        required property int linePadding

        width: parent ? parent.width : 0
        height: boxColumn.implicitHeight + 32
        radius: Theme.cardRadius
        color: card.boxColour

        Column {
            id: boxColumn
            x: 16
            y: 16
            width: box.width - 32

            CardText {
                text: box.heading
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            Gap { height: 8 }
            Repeater {
                model: box.lines
                CardText {
                    required property string modelData
                    text: modelData
                    topPadding: box.linePadding
                    bottomPadding: box.linePadding
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.pixelSize: 14
                }
            }
        }
    }

    Column {
        id: column
        x: card.margin
        y: card.margin
        width: card.width - 2 * card.margin

        ShareCardPhoto {
            visible: card.content.hasPhoto
            width: parent.width
            height: ShareCardContent.PhotoHeight
            content: card.content
        }
        Gap {
            visible: card.content.hasPhoto
            height: 16
        }
        CardText {
            objectName: "shareCardTitle"
            text: card.content.title
            font.pixelSize: 24
            font.weight: Font.Bold
        }
        Gap {
            visible: card.content.categories.length > 0
            height: 4
        }
        CardText {
            visible: card.content.categories.length > 0
            text: card.content.categories
            color: card.accent
            font.weight: Font.DemiBold
        }
        Gap { height: 4 }
        CardText {
            text: card.content.servings
            color: Qt.rgba(1, 1, 1, 0.6)
            font.pixelSize: 13
        }
        Gap { height: 20 }
        LineBox {
            objectName: "shareCardIngredients"
            heading: "Zutaten"
            lines: card.content.ingredients
            linePadding: 2
        }
        Gap {
            visible: card.content.steps.length > 0
            height: 16
        }
        LineBox {
            objectName: "shareCardSteps"
            visible: card.content.steps.length > 0
            heading: "Zubereitung"
            lines: card.content.steps
            linePadding: 4
        }
        Gap { height: 20 }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter

            Text {
                text: "Erstellt mit "
                color: Qt.rgba(1, 1, 1, 0.38)
                font.pixelSize: 12
            }
            Text {
                text: "Zestrel"
                color: card.accent
                font.pixelSize: 12
                font.weight: Font.Bold
            }
        }
    }
}
