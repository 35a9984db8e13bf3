import QtQuick
import QtQuick.Controls
import Pallix.Controls

// A menu entry with its symbol from the app's symbol table; destructive entries draw in the
// danger colour.
MenuItem {
    id: item
    property string symbol
    property bool destructive: false
    readonly property color tint: item.destructive ? Theme.palette.danger : Theme.palette.text

    implicitHeight: 32
    leftPadding: 10
    rightPadding: 14
    spacing: 10
    font.pixelSize: Theme.bodySize
    contentItem: Row {
        spacing: item.spacing
        opacity: item.enabled ? 1 : 0.45
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            name: item.symbol
            visible: item.symbol.length > 0
            size: 17
            color: item.destructive ? Theme.palette.danger : Theme.palette.secondaryText
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            textFormat: Text.PlainText
            font: item.font
            color: item.tint
        }
    }
    background: Rectangle {
        x: 0
        width: item.width
        height: item.height
        radius: 6
        color: !item.highlighted || !item.enabled ? "transparent"
             : item.destructive ? Qt.alpha(Theme.palette.danger, 0.12) : Theme.palette.selection
    }
}
