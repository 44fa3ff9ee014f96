import QtQuick
import Zestrel

// The filled button: a page's or form's main action. While busy it is disabled and shows a
// small progress circle in place of its label. The on-colours come from App.theme: Theme's
// properties named on… are read as signal handlers and stay black.
ButtonBase {
    id: control

    property string label
    property bool busy: false
    // A page without text fields starts with the focus on its first main action.
    property bool mainAction: true

    text: label
    enabled: !busy
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Theme.buttonHeight
    leftPadding: Theme.buttonPaddingH
    rightPadding: Theme.buttonPaddingH
    topPadding: 0
    bottomPadding: 0
    font.pixelSize: Theme.buttonLabelSize
    font.weight: Theme.buttonLabelWeight

    background: Rectangle {
        radius: Theme.buttonRadius
        color: control.down ? Theme.pressedPrimary : Theme.primary
        opacity: control.enabled || control.busy ? 1 : 0.5

        // Hover only: the pressed fill is the theme's own, so the label keeps its contrast.
        StateLayer {
            control: control
            color: Theme.textOnPrimary
            pressOpacity: 0
        }
        FocusRing {
            control: control
        }
    }
    contentItem: Item {
        implicitWidth: caption.implicitWidth
        implicitHeight: caption.implicitHeight

        ButtonLabel {
            id: caption
            control: control
            anchors.fill: parent
            color: Theme.textOnPrimary
            visible: !control.busy
        }
        // Built when first needed: most buttons are never busy.
        Loader {
            anchors.centerIn: parent
            active: control.busy
            sourceComponent: Spinner {
                objectName: "progress"
                width: Theme.spinnerSize
                height: Theme.spinnerSize
                color: Theme.textOnPrimary
            }
        }
    }
}
