import QtQuick
import Zestrel

// One step per page, large; arrows, Page Up/Down and Space turn the pages, Escape leaves.
Rectangle {
    id: page

    required property CookModeScreen screen

    color: Theme.background
    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: page.screen.title

    Keys.onPressed: event => {
        if (event.isAutoRepeat && event.key === Qt.Key_Space)
            return
        switch (event.key) {
        case Qt.Key_Right: case Qt.Key_PageDown: case Qt.Key_Space:
            page.screen.next(); break
        case Qt.Key_Left: case Qt.Key_PageUp:
            page.screen.previous(); break
        case Qt.Key_Escape:
            page.screen.leave(); break
        default:
            return
        }
        event.accepted = true
    }

    TitleBar {
        id: titleBar
        width: parent.width
        title: page.screen.title

        IconButton {
            objectName: "timerButton"
            text: "Timer"
            onClicked: page.screen.openTimer()

            TimerIcon {
                color: Theme.foreground
            }
        }
    }

    ProgressBar {
        id: progressTrack
        objectName: "progressBar"
        name: "Fortschritt"
        anchors.top: titleBar.bottom
        width: parent.width
        value: page.screen.progress
    }

    ListView {
        id: pages
        objectName: "pages"
        anchors.top: progressTrack.bottom
        anchors.bottom: buttons.top
        anchors.bottomMargin: 12
        width: parent.width
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 250
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: page.screen.steps
        currentIndex: page.screen.pageIndex
        onCurrentIndexChanged: page.screen.pageIndex = currentIndex

        delegate: Flickable {
            id: stepPage

            required property int index
            required property string modelData
            readonly property int minutes: page.screen.stepMinutes(index)

            width: pages.width
            height: pages.height
            contentHeight: Math.max(height, stepColumn.height + 48)
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: stepColumn
                width: Math.min(720, stepPage.width - 48)
                x: (stepPage.width - width) / 2
                y: Math.max(24, (stepPage.height - height) / 2)
                spacing: 24

                BodyText {
                    objectName: "stepHeading"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: page.screen.stepHeading(stepPage.index)
                    color: Theme.primary
                    font.pixelSize: Theme.bodySize + 2
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                BodyText {
                    objectName: "stepText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: stepPage.modelData
                    font.pixelSize: Theme.titleSize + 4
                    lineHeight: 1.3
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                OutlinedButton {
                    objectName: "stepTimerButton"
                    visible: stepPage.minutes >= 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: page.screen.timerButtonText(stepPage.index)
                    onClicked: page.screen.openStepTimer(stepPage.index)
                }
            }
        }
    }

    Row {
        id: buttons
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(720, parent.width - 48)
        spacing: 12

        OutlinedButton {
            objectName: "previousButton"
            width: (parent.width - parent.spacing) / 2
            text: "Zurück"
            enabled: !page.screen.onFirstPage
            onClicked: page.screen.previous()
        }
        FilledButton {
            objectName: "nextButton"
            width: (parent.width - parent.spacing) / 2
            label: page.screen.onLastPage ? "Fertig" : "Weiter"
            onClicked: page.screen.onLastPage ? page.screen.leave() : page.screen.next()
        }
    }
}
