import QtQuick
import Qt5Compat.GraphicalEffects

// A layer effect that rounds the corners of the item it draws: `layer.effect: RoundedCornersMask {}`.
OpacityMask {
    id: effect
    property real radius: 14
    maskSource: mask
    Rectangle {
        id: mask
        width: effect.width
        height: effect.height
        radius: effect.radius
        visible: false
    }
}
