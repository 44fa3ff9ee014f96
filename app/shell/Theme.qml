pragma Singleton
import QtQuick
import Zestrel

// The colours and component sizes every view and control uses. The colours are the ones App
// shows at the moment, so a change of theme glides over.
QtObject {
    readonly property bool dark: App.dark

    readonly property color background: App.colors.background
    readonly property color surface: App.colors.surface
    readonly property color container: App.colors.container
    readonly property color foreground: App.colors.foreground
    readonly property color primary: App.colors.primary
    readonly property color textOnPrimary: App.colors.onPrimary
    readonly property color pressedPrimary: App.colors.pressedPrimary
    readonly property color error: App.colors.error
    readonly property color textOnSurface: App.colors.onSurface
    readonly property color textOnSurfaceVariant: App.colors.onSurfaceVariant
    readonly property color outline: App.colors.outline
    readonly property color cardBorder: App.colors.cardBorder
    readonly property color outlinedButtonBorder: App.colors.outlinedButtonBorder
    readonly property color divider: App.colors.divider

    readonly property int bodySize: 14
    readonly property int titleSize: 22
    readonly property int titleWeight: 600
    readonly property int cardRadius: 16
    readonly property int cardMarginH: 4
    readonly property int cardMarginV: 6
    readonly property int fieldRadius: 14
    readonly property int fieldPaddingH: 16
    readonly property int fieldPaddingV: 14
    readonly property int buttonRadius: 14
    readonly property int buttonPaddingH: 24
    readonly property int buttonPaddingV: 14
    readonly property int buttonLabelSize: 16
    readonly property int buttonLabelWeight: 600
    readonly property int fabRadius: 18
    readonly property int fabSize: 56
    readonly property int fabSymbolSize: 30
    readonly property int fabMargin: 20
    readonly property int listRowRadius: 14
    readonly property int dialogRadius: 20
    readonly property int noticeRadius: 12
    readonly property int noticeTextSize: 14

    // Controls
    readonly property int captionSize: 12
    readonly property int labelSize: 14
    readonly property int fieldTextSize: 16
    readonly property int fieldHeight: 56
    readonly property int fieldLabelRaisedY: 7
    readonly property int fieldTextBottomPadding: 8
    readonly property int fieldTopPaddingRaised: 26
    readonly property int buttonHeight: 50
    readonly property int textButtonHeight: 40
    readonly property int textButtonPaddingH: 12
    readonly property int textButtonMinWidth: 48
    readonly property int iconButtonSize: 44
    readonly property int spinnerSize: 30
    readonly property int focusRingWidth: 2
    readonly property int focusRingGap: 2
    readonly property real hoverOpacity: 0.08
    readonly property real pressOpacity: 0.16
    readonly property real disabledOpacity: 0.38
    readonly property int toolTipDelay: 500
    readonly property int toolTipRadius: 4
    readonly property int toolTipPaddingH: 8
    readonly property int toolTipPaddingV: 4
    readonly property int toolTipGap: 4
    readonly property int indicatorSize: 20
    readonly property int indicatorRadius: 4
    readonly property int controlSpacing: 12
    readonly property int touchTarget: 40
    readonly property int switchWidth: 48
    readonly property int switchHeight: 28
    readonly property int switchThumbInset: 4
    readonly property int chipHeight: 32
    readonly property int chipRadius: 8
    readonly property int chipPaddingH: 14
    readonly property int segmentHeight: 40
    readonly property int segmentPaddingH: 16
    readonly property int segmentSpacing: 4
    readonly property int menuRadius: 12
    readonly property int menuPaddingV: 8
    readonly property int menuItemHeight: 44
    readonly property int menuItemPaddingH: 16
    readonly property int menuMinWidth: 180
    readonly property int scrollBarWidth: 6
    readonly property int scrollBarActiveWidth: 10
    readonly property int scrollBarInset: 2
    readonly property int progressBarHeight: 6
    readonly property int spinBoxWidth: 140
    readonly property int comboBoxHeight: 48
    readonly property int comboBoxWidth: 200
    readonly property int textAreaHeight: 120
    readonly property int popupPadding: 24
    readonly property int dialogWidth: 420
    readonly property int formWidth: 420
    readonly property int dialogSpacing: 16
    readonly property real dimOpacity: 0.32
    readonly property int shortAnimation: 120
    readonly property int mediumAnimation: 250

    // Qt's values by number. Qt 6.4 compiles no binding that names a Qt.* or Easing.* value; such
    // a binding runs in the interpreter, and the first one of each kind builds a table of all the
    // values, more than a millisecond of the first view.
    readonly property int easeOut: 6 // Easing.OutCubic
    readonly property int tabFocus: 1 // Qt.TabFocus
    readonly property int pointingCursor: 13 // Qt.PointingHandCursor
    readonly property int rightButton: 2 // Qt.RightButton
    readonly property int emailInputHints: 0x200004 // Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
}
