import QtQuick
import Pallix

// The frosted card behind the corner panels of meetings: a translucent fill with a soft shadow,
// light or dark by `dark`.
Item {
    id: material
    property bool dark: Theme.dark
    property real radius: 14

    SoftShadow {
        x: -blur
        y: -blur + 4
        width: material.width + 2 * blur
        height: material.height + 2 * blur
        blur: 14
        cornerRadius: material.radius
        color: material.dark ? Qt.rgba(0, 0, 0, 0.45) : Qt.rgba(0.078, 0.227, 0.353, 0.16)
    }
    Rectangle {
        anchors.fill: parent
        radius: material.radius
        color: material.dark ? Qt.rgba(0.118, 0.133, 0.165, 0.96) : Qt.rgba(1, 1, 1, 0.97)
        border.width: 1
        border.color: material.dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.08)
    }
}
