import QtQuick
import Zestrel

// Shows the sheet on top of App.ui's stack in a Sheet sliding up from the bottom; Escape or a
// click above it closes it as the user's dismissal.
Item {
    Sheet {
        id: sheet
        objectName: "sheet"

        function follow() {
            if (App.ui.sheetOpen) {
                content.setSource(App.ui.sheetView, { model: App.ui.sheetModel })
                if (!visible)
                    open()
            } else if (visible) {
                close()
            }
        }

        implicitHeight: content.implicitHeight + topPadding + bottomPadding

        // Closed by the user while App.ui still shows it; the content goes once out of sight.
        onClosed: {
            content.source = ""
            if (App.ui.sheetOpen)
                App.ui.sheetClosed()
        }

        Loader {
            id: content
            objectName: "sheetContent"
            width: parent.width
            focus: true
        }
    }

    Connections {
        target: App.ui
        function onSheetChanged() { sheet.follow() }
    }

    // Built while the first sheet is being asked for.
    Component.onCompleted: sheet.follow()
}
