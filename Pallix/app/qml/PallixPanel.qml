import QtQuick
import Pallix

// A rounded, bordered panel with a light shadow (none in the dark appearance).
Item {
    id: panel
    property color surface: Theme.palette.surface
    property bool increasedContrast: false
    default property alias content: body.data

    SoftShadow {
        x: -blur
        y: -blur + 3
        width: panel.width + 2 * blur
        height: panel.height + 2 * blur
        visible: !Theme.dark
        blur: 10
        cornerRadius: 16
        color: Theme.palette.shadow
    }
    Rectangle {
        id: background
        anchors.fill: parent
        radius: 16
        color: panel.surface
        antialiasing: true
    }
    Item {
        id: body
        anchors.fill: parent
        clip: true
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 1
        border.color: panel.increasedContrast ? Theme.palette.strongLine : Theme.palette.line
        antialiasing: true
    }
}
