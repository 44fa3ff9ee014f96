import QtQuick
import Zestrel

// The filled button: a page's or form's main action. While busy it is disabled and shows a
// small progress circle in place of its label. The on-colours come from App.theme: Theme's properties named on… are
// read as signal handlers and stay black.
ButtonBase {
    id: control

    property string label
    property bool busy: false

    text: label
    enabled: !busy
    implicitWidth: caption.implicitWidth + 2 * Theme.buttonPaddingH
    implicitHeight: 50
    font.pixelSize: Theme.buttonLabelSize
    font.weight: Theme.buttonLabelWeight

    Rectangle {
        anchors.fill: parent
        radius: Theme.buttonRadius
        color: Theme.primary
        opacity: control.enabled || control.busy ? 1 : 0.5
        border.color: Theme.textOnPrimary
        border.width: control.activeFocus ? 2 : 0

        StateLayer {
            control: control
            color: Theme.textOnPrimary
            pressOpacity: 0.18
        }
    }
    Text {
        id: caption
        anchors.centerIn: parent
        text: control.text
        font: control.font
        color: Theme.textOnPrimary
        visible: !control.busy
    }
    // Built when first needed: most buttons are never busy.
    Loader {
        anchors.centerIn: parent
        active: control.busy
        sourceComponent: Spinner {
            objectName: "progress"
            width: 30
            height: 30
            color: Theme.textOnPrimary
        }
    }
}
