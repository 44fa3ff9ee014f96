pragma Singleton
import QtQuick
import Zestrel

// The colours and component sizes every view uses. The colours are the ones App shows at the
// moment, so a change of theme glides over.
QtObject {
    readonly property bool dark: App.dark

    readonly property color background: App.colors.background
    readonly property color surface: App.colors.surface
    readonly property color container: App.colors.container
    readonly property color foreground: App.colors.foreground
    readonly property color primary: App.colors.primary
    readonly property color textOnPrimary: App.colors.onPrimary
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
    readonly property int listRowRadius: 14
    readonly property int dialogRadius: 20
    readonly property int noticeRadius: 12
    readonly property int noticeTextSize: 14
}
