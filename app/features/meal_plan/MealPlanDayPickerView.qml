import QtQuick
import QtQuick.Window
import Zestrel

// "Zu welchem Tag hinzufügen?": today and the 13 days after it; a click chooses one.
FocusScope {
    id: sheet
    objectName: "dayPicker"

    // A MealPlanDayPicker.
    property QtObject model

    implicitHeight: Math.min(heading.height + 8 + 14 * 44, Window.height * 0.7 - 48)

    Component.onCompleted: list.forceActiveFocus()

    BodyText {
        id: heading
        width: parent.width
        text: "Zu welchem Tag hinzufügen?"
        font.pixelSize: 18
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    ListView {
        id: list
        objectName: "dayChoices"
        anchors.top: heading.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: sheet.model ? sheet.model.labels : []
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds

        delegate: ButtonBase {
            id: choice

            required property int index
            required property string modelData

            width: list.width
            height: 44
            focus: ListView.isCurrentItem
            text: modelData
            onClicked: sheet.model.choose(index)

            Rectangle {
                anchors.fill: parent
                radius: 8
                color: choice.hovered ? Theme.surface : "transparent"
                border.color: Theme.primary
                border.width: choice.activeFocus ? 2 : 0
            }
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: choice.modelData
                color: Theme.foreground
                font.pixelSize: 15
            }
        }
    }
}
