import QtQuick
import Pallix

// The product mark: a speech bubble that is also a "p", on a blue-to-mint tile.
Item {
    id: mark
    implicitWidth: 48
    implicitHeight: 48
    readonly property real side: Math.min(width, height)

    Rectangle {
        anchors.centerIn: parent
        width: mark.side
        height: mark.side
        radius: mark.side * 0.26
        antialiasing: true
        gradient: Gradient {
            GradientStop { position: 0; color: "#3F7BFF" }
            GradientStop { position: 1; color: "#2FC4A2" }
        }

        Rectangle {
            // Bowl of the "p": a ring.
            x: mark.side * 0.30
            y: mark.side * 0.20
            width: mark.side * 0.46
            height: width
            radius: width / 2
            color: "transparent"
            border.color: "white"
            border.width: mark.side * 0.105
            antialiasing: true
        }
        Rectangle {
            // Stem of the "p", which is also the bubble's tail.
            x: mark.side * 0.30
            y: mark.side * 0.40
            width: mark.side * 0.105
            height: mark.side * 0.42
            radius: width / 2
            color: "white"
            antialiasing: true
        }
    }
}
