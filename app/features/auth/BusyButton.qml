import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zestrel

// A form's main button: while busy it is disabled and shows a small progress circle in
// place of its label. The on-colours come from App.theme: Theme's properties named on… are
// read as signal handlers and stay black.
Button {
    id: control

    property string label
    property bool busy: false

    text: label
    enabled: !busy
    implicitHeight: 50
    font.pixelSize: Theme.buttonLabelSize
    font.weight: Theme.buttonLabelWeight
    font.capitalization: Font.MixedCase

    contentItem: Item {
        implicitWidth: caption.implicitWidth
        implicitHeight: caption.implicitHeight

        Text {
            id: caption
            anchors.centerIn: parent
            text: control.text
            font: control.font
            color: Theme.textOnPrimary
            visible: !control.busy
        }
        BusyIndicator {
            objectName: "progress"
            anchors.centerIn: parent
            width: 30
            height: 30
            running: control.busy
            visible: control.busy
            Material.accent: Theme.textOnPrimary
        }
    }

    background: Rectangle {
        implicitHeight: 50
        radius: Theme.buttonRadius
        color: Theme.primary
        opacity: control.enabled || control.busy ? 1 : 0.5

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.textOnPrimary
            opacity: control.down ? 0.18 : control.hovered ? 0.08 : 0
        }
    }
}
