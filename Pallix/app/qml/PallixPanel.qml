import QtQuick
import Pallix
import Qt5Compat.GraphicalEffects

// A rounded, bordered panel with a light shadow (none in the dark appearance).
Item {
    id: panel
    property color surface: Theme.palette.surface
    property bool increasedContrast: false
    default property alias content: body.data

    DropShadow {
        anchors.fill: background
        source: background
        visible: !Theme.dark
        horizontalOffset: 0
        verticalOffset: 3
        radius: 10
        samples: 21
        color: Theme.palette.shadow
        cached: true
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
