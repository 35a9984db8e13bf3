import QtQuick
import Pallix

// An icon button over the meeting's dark surface: a light symbol, and a faint light plate under
// the pointer, since the theme's plates are drawn for the window's own surfaces.
PallixIconButton {
    id: button
    tint: Qt.rgba(1, 1, 1, 0.82)
    background: Rectangle {
        radius: 8
        color: "white"
        opacity: button.down ? 0.14 : button.hovered ? 0.08 : 0
    }
}
