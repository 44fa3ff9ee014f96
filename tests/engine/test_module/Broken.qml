import QtQuick

Rectangle {
    colour: "#c84b31"
}
