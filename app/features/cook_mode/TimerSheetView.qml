import QtQuick
import Zestrel

// The step timer: the minute selection, or the countdown with "Zurücksetzen".
Item {
    id: sheet

    property QtObject model
    readonly property TimerSheet timer: model as TimerSheet

    implicitHeight: column.height

    Column {
        id: column
        width: parent.width
        spacing: 20

        BodyText {
            objectName: "timerHeading"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Timer"
            font.pixelSize: Theme.titleSize
            font.weight: Theme.titleWeight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        // selecting
        Row {
            visible: sheet.timer && !sheet.timer.timerSet
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16

            OutlinedButton {
                objectName: "minusButton"
                text: "−"
                Accessible.name: "Weniger"
                enabled: sheet.timer && sheet.timer.canDecrease
                onClicked: sheet.timer.decrease()
            }
            BodyText {
                objectName: "selectedMinutes"
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.timer ? sheet.timer.selectedMinutes + " min" : ""
                font.pixelSize: Theme.titleSize + 6
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            OutlinedButton {
                objectName: "plusButton"
                text: "+"
                Accessible.name: "Mehr"
                onClicked: sheet.timer.increase()
            }
        }
        FilledButton {
            objectName: "startButton"
            visible: sheet.timer && !sheet.timer.timerSet
            anchors.horizontalCenter: parent.horizontalCenter
            label: "Timer starten"
            onClicked: sheet.timer.start()
        }

        // running or finished
        BodyText {
            objectName: "remainingText"
            visible: sheet.timer && sheet.timer.timerSet
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: sheet.timer ? sheet.timer.remainingText : ""
            font.pixelSize: 64
            font.weight: Font.Bold
            Accessible.role: sheet.timer && sheet.timer.finished ? Accessible.AlertMessage
                                                                 : Accessible.StaticText
            Accessible.name: text
        }
        OutlinedButton {
            objectName: "resetButton"
            visible: sheet.timer && sheet.timer.timerSet
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Zurücksetzen"
            onClicked: sheet.timer.cancelTimer()
        }
    }

    // Started once the first frame is on screen, so the countdown is seen from its start.
    Component.onCompleted: if (timer) Qt.callLater(timer.shown)
}
