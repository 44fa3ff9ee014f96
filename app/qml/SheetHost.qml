import QtQuick
import QtQuick.Controls
import Zestrel

// Shows the sheet on top of App.ui's stack, sliding up from the bottom.
Drawer {
    id: sheet
    objectName: "sheet"

    parent: Overlay.overlay
    edge: Qt.BottomEdge
    width: parent ? parent.width : 0
    height: Math.min(content.implicitHeight + 32, (parent ? parent.height : 0) * 0.9)
    modal: true
    interactive: App.ui.sheetOpen

    background: Rectangle {
        radius: Theme.dialogRadius
        color: Theme.container
        // square lower corners
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
    }

    Loader {
        id: content
        objectName: "sheetContent"
        anchors.fill: parent
        anchors.margins: 16
    }

    onClosed: {
        content.source = ""
        App.ui.sheetClosed()
    }

    function follow() {
        if (App.ui.sheetOpen) {
            content.setSource(App.ui.sheetView, { model: App.ui.sheetModel })
            sheet.open()
        } else {
            sheet.close()
        }
    }

    Connections {
        target: App.ui
        function onSheetChanged() { sheet.follow() }
    }

    // Built while the first sheet is being asked for.
    Component.onCompleted: follow()
}
