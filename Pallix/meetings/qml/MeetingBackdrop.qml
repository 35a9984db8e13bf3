import QtQuick

// The dark gradient behind the meeting panels, from the top leading to the bottom trailing corner.
Rectangle {
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Qt.rgba(0.039, 0.071, 0.055, 1) }
        GradientStop { position: 1; color: Qt.rgba(0.031, 0.039, 0.071, 1) }
    }
}
