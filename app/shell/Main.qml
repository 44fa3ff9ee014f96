import QtQuick
import Zestrel

// The window's content: the page stack, and above it the notice, sheet and dialog hosts.
Item {
    id: root
    objectName: "shell"

    Binding {
        target: root.Window.window
        property: "title"
        value: pages.title.length > 0 ? pages.title + " – " + App.title : App.title
        when: root.Window.window !== null
    }

    Rectangle {
        objectName: "shellBackground"
        anchors.fill: parent
        color: Theme.background
    }

    PageStack {
        id: pages
        objectName: "pageStack"
        anchors.fill: parent
        onBackRequested: App.router.pop()
    }

    Connections {
        target: App
        function onPageReplaced(view: url, screen: QtObject) { pages.replaceAll(view, screen) }
        function onPagePushed(view: url, screen: QtObject, animated: bool) {
            pages.push(view, screen, animated)
        }
        function onPagePopped() { pages.pop() }
    }

    NoticeBar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        maximumWidth: parent.width - 32
    }

    // The sheet and dialog hosts are compiled and built when first asked for: they cost
    // start-up time.
    Loader {
        id: sheetHost
        anchors.fill: parent
        z: 20
        active: false
        source: "SheetHost.qml"
    }
    Loader {
        id: dialogHost
        anchors.fill: parent
        z: 30
        active: false
        source: "ConfirmDialogHost.qml"
    }
    Connections {
        target: App.ui
        function onSheetChanged() { sheetHost.active = true }
        function onDialogChanged() { dialogHost.active = true }
    }

    Component.onCompleted: App.showPages()
}
