import QtQuick
import QtQuick.Templates

// Never shown. Loaded in the background while the application module loads, so that the
// toolkit's modules are set up by the time the first view needs them.
QtObject {}
