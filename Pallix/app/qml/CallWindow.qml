import QtQuick
import Pallix

// The separate window a meeting can move into.
Window {
    title: "Call"
    width: 860
    height: 620
    minimumWidth: 480
    minimumHeight: 360
    color: Theme.palette.canvas
    visible: false

    CallWindowContent {
        anchors.fill: parent
    }
}
