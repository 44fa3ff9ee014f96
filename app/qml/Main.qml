import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Window
import Zestrel

// The window's content: the page stack, and above it the notice, dialog and sheet hosts.
Item {
    id: root
    objectName: "shell"

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.foreground

    Binding {
        target: root.Window.window
        property: "title"
        value: App.title
        when: root.Window.window !== null
    }

    Rectangle {
        objectName: "shellBackground"
        anchors.fill: parent
        color: Theme.background
    }

    StackView {
        id: pages
        objectName: "pageStack"
        anchors.fill: parent
    }

    Connections {
        target: App
        function onPageReplaced(view: url, properties: var) { pages.replace(null, view, properties) }
        function onPagePushed(view: url, properties: var, animated: bool) {
            pages.push(view, properties, animated ? StackView.PushTransition : StackView.Immediate)
        }
        function onPagePopped() { pages.pop() }
    }

    // The sheet and dialog hosts are built when first asked for: they cost start-up time.
    Loader {
        id: sheetHost
        active: false
        sourceComponent: SheetHost {}
    }
    Loader {
        id: dialogHost
        active: false
        sourceComponent: ConfirmDialogHost {}
    }
    Connections {
        target: App.ui
        function onSheetChanged() { sheetHost.active = true }
        function onDialogChanged() { dialogHost.active = true }
    }
    NoticeBar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        maximumWidth: parent.width - 32
    }

    Component.onCompleted: App.showPages()
}
