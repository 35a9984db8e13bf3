pragma ComponentBehavior: Bound
import QtQuick
import Pallix

// The grid of 18 emoji, six to a row, on a card with a soft shadow.
Item {
    id: picker
    property var emoji: []
    signal picked(string emoji)

    implicitWidth: grid.implicitWidth + 16
    implicitHeight: grid.implicitHeight + 16
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Choose an emoji")

    // Black at 18 %, 12 blur, 5 down.
    Rectangle {
        x: -4
        y: 3
        width: parent.width + 8
        height: parent.height + 8
        radius: 14
        color: Qt.rgba(0, 0, 0, 0.06)
    }
    Rectangle {
        x: -1
        y: 4
        width: parent.width + 2
        height: parent.height + 2
        radius: 11
        color: Qt.rgba(0, 0, 0, 0.1)
    }
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Theme.palette.surface
        border.width: 1
        border.color: Theme.palette.line
    }
    Grid {
        id: grid
        x: 8
        y: 8
        columns: 6
        rowSpacing: 4
        columnSpacing: 4
        Repeater {
            model: picker.emoji
            Rectangle {
                id: cell
                required property string modelData
                width: 32
                height: 32
                radius: 6
                color: tap.pressed ? Theme.palette.fill : (hover.hovered ? Theme.palette.iconBackground : "transparent")
                objectName: "emoji_" + modelData
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Insert ") + modelData
                Accessible.onPressAction: picker.picked(modelData)
                Text {
                    anchors.centerIn: parent
                    text: cell.modelData
                    textFormat: Text.PlainText
                    font.family: "Noto Color Emoji"
                    font.pixelSize: 18
                }
                HoverHandler { id: hover }
                TapHandler {
                    id: tap
                    onTapped: picker.picked(cell.modelData)
                }
            }
        }
    }
}
