import QtQuick
import Zestrel

// One week of the meal plan: week navigation, seven day cards, and the button that puts the
// week's ingredients on the shopping list.
Rectangle {
    id: page
    objectName: "mealPlanView"

    required property MealPlanScreen screen
    readonly property string title: "Wochenplan"
    readonly property bool failed: page.screen.week.errorText.length > 0

    color: Theme.background

    Component.onCompleted: nextWeek.forceActiveFocus()

    Flickable {
        id: body

        ScrollToFocus {
            flickable: body
        }
        anchors.fill: parent
        anchors.topMargin: titleBar.height
        contentHeight: column.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: (body.width - width) / 2
            y: 8
            width: Math.min(640, page.width - 32)
            spacing: 12

            Item {
                width: parent.width
                height: 48

                IconButton {
                    id: previousWeek
                    objectName: "previousWeekButton"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Vorherige Woche"
                    onClicked: page.screen.previousWeek()

                    Text { text: "‹"; color: Theme.foreground; font.pixelSize: 28 }
                }
                BodyText {
                    objectName: "weekRange"
                    anchors.centerIn: parent
                    text: page.screen.weekRange
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: "Woche " + text
                }
                IconButton {
                    id: nextWeek
                    objectName: "nextWeekButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Nächste Woche"
                    onClicked: page.screen.nextWeek()

                    Text { text: "›"; color: Theme.foreground; font.pixelSize: 28 }
                }
            }
            Spinner {
                objectName: "loadingIndicator"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: page.screen.week.loading
                running: visible
            }
            ErrorText {
                objectName: "loadErrorText"
                text: page.screen.week.errorText
            }
            TextButton {
                objectName: "retryButton"
                visible: page.failed
                text: "Erneut versuchen"
                onClicked: page.screen.retry()
            }
            Repeater {
                model: page.failed || page.screen.week.loading ? [] : page.screen.days

                DayCardView {
                    required property DayCard modelData
                    card: modelData
                    width: column.width
                }
            }
            OutlinedButton {
                objectName: "generateButton"
                visible: !page.failed && !page.screen.week.loading
                width: parent.width
                text: "Einkaufsliste für diese Woche erstellen"
                enabled: page.screen.week.count > 0
                onClicked: page.screen.generateShoppingList()
            }
        }
    }

    TitleBar {
        id: titleBar
        width: parent.width
        title: page.title
    }
}
