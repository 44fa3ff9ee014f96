import QtQuick

Rectangle {
    color: "#c84b31"
}
