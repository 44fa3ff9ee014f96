import QtQuick
import QtQuick.Templates as T
import Zestrel

// One of each control, in Tab order, plus disabled ones. `activated` reports every click by
// the control's object name.
Rectangle {
    id: gallery

    signal activated(string name)

    width: 800
    height: 900
    color: Theme.background

    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        contentHeight: column.height
        T.ScrollBar.vertical: ScrollBar { objectName: "scrollBar" }

        Column {
            id: column
            x: 16
            y: 16
            width: 360
            spacing: 8

            FilledButton { objectName: "filled"; label: "Speichern"; onClicked: gallery.activated(objectName) }
            OutlinedButton { objectName: "outlined"; text: "Verwerfen"; onClicked: gallery.activated(objectName) }
            TextButton { objectName: "textButton"; text: "Mehr erfahren"; onClicked: gallery.activated(objectName) }
            IconButton { objectName: "iconButton"; text: "Abmelden"; onClicked: gallery.activated(objectName) }
            FloatingActionButton { objectName: "fab"; text: "Rezept hinzufügen"; onClicked: gallery.activated(objectName) }
            InputField { objectName: "input"; label: "E-Mail"; width: parent.width }
            InputField { objectName: "password"; label: "Passwort"; echoMode: TextInput.Password; width: parent.width }
            TextArea { objectName: "area"; label: "Schritte"; width: parent.width }
            CheckBox { objectName: "check"; text: "Milch" }
            Switch { objectName: "switch"; text: "Benachrichtigungen" }
            Chip { objectName: "chip"; text: "Vegetarisch" }
            SegmentedChoice {
                objectName: "appearance"
                name: "Darstellung"
                model: ["System", "Hell", "Dunkel"]
                currentIndex: 0
                onActivated: index => gallery.activated("appearance" + index)
            }
            ComboBox { objectName: "combo"; label: "Einheit"; model: ["g", "kg", "ml"] }
            SpinBox { objectName: "spin"; label: "Portionen"; from: 1; to: 99; value: 4 }
            ProgressBar { objectName: "progressBar"; name: "PDF wird erstellt"; value: 0.5 }
            Spinner { objectName: "spinner" }
            FilledButton { objectName: "disabledButton"; label: "Gesperrt"; enabled: false; onClicked: gallery.activated(objectName) }
            CheckBox { objectName: "disabledCheck"; text: "Gesperrt"; enabled: false }
            FloatingActionButton { objectName: "disabledFab"; text: "Gesperrt"; enabled: false; onClicked: gallery.activated(objectName) }
            TextButton {
                objectName: "menuButton"
                text: "Menü"
                onClicked: menu.popup(this, 0, height)
            }
            TextButton {
                objectName: "dialogButton"
                text: "Fragen"
                onClicked: dialog.open()
            }
            BodyText { objectName: "body"; width: parent.width }
            ErrorText { objectName: "error" }
            Item { width: 1; height: 400 }
        }
    }
    Menu {
        id: menu
        objectName: "menu"

        MenuItem { objectName: "renameItem"; text: "Umbenennen"; onTriggered: gallery.activated(objectName) }
        MenuItem { objectName: "deleteItem"; text: "Löschen"; onTriggered: gallery.activated(objectName) }
    }
    Dialog {
        id: dialog
        objectName: "dialog"
        title: "Rezept löschen?"
        acceptLabel: "Löschen"
        rejectLabel: "Abbrechen"
        onAccepted: gallery.activated("dialogAccepted")
        onRejected: gallery.activated("dialogRejected")

        BodyText { objectName: "dialogMessage"; text: "Das Rezept wird gelöscht."; width: parent.width; wrapMode: Text.Wrap }
    }
}
