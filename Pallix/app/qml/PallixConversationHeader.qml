import QtQuick
import Pallix

// The fixed-height header bar of a room: 72 high, 16 at the sides, a hairline at the bottom.
Rectangle {
    id: header
    default property alias content: body.data
    height: 72
    color: Theme.palette.surface

    Item {
        id: body
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.palette.line
    }
}
