import QtQuick
import Zestrel

// A secondary action beside a filled button: same size and label, a thin border instead of fill.
TextButton {
    outlined: true
    implicitWidth: labelWidth + 2 * Theme.buttonPaddingH
    implicitHeight: Theme.buttonHeight
    font.pixelSize: Theme.buttonLabelSize
    font.weight: Theme.buttonLabelWeight
}
