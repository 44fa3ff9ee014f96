import QtQuick
import Zestrel

// Shows the sheet on top of App.ui's stack, sliding up from the bottom.
ModalLayer {
    id: sheet
    objectName: "sheet"

    readonly property bool opened: shown && panel.y === panel.openY

    shown: App.ui.sheetOpen
    onDismissed: App.ui.sheetClosed()

    Rectangle {
        id: panel

        readonly property real openY: sheet.height - height

        width: sheet.width
        height: Math.min(content.implicitHeight + 32 + radius, sheet.height * 0.9)
        y: sheet.shown ? openY : sheet.height
        radius: Theme.dialogRadius
        color: Theme.container

        Behavior on y {
            NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
        }
        // The content goes once the sheet is out of sight.
        onYChanged: if (!sheet.shown && y >= sheet.height) content.source = ""

        // square lower corners
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
        // Clicks on the sheet are not clicks beside it.
        MouseArea {
            anchors.fill: parent
        }
        Loader {
            id: content
            objectName: "sheetContent"
            anchors.fill: parent
            anchors.margins: 16
        }
    }

    function follow() {
        if (App.ui.sheetOpen)
            content.setSource(App.ui.sheetView, { model: App.ui.sheetModel })
    }

    Connections {
        target: App.ui
        function onSheetChanged() { sheet.follow() }
    }

    // Built while the first sheet is being asked for.
    Component.onCompleted: follow()
}
