import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// A menu item with its symbol before the title; destructive items are red.
MenuItem {
    id: item
    property string symbol
    property bool destructive: false

    leftPadding: 10
    rightPadding: 12
    implicitHeight: 34
    contentItem: RowLayout {
        spacing: 10
        opacity: item.enabled ? 1 : 0.4
        Symbol {
            name: item.symbol
            size: 17
            color: item.destructive ? Theme.palette.danger : Theme.palette.secondaryText
        }
        Text {
            text: item.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: item.destructive ? Theme.palette.danger : Theme.palette.text
            Layout.fillWidth: true
        }
    }
    background: Rectangle {
        radius: 6
        color: item.highlighted && item.enabled ? Theme.palette.selection : "transparent"
    }
}
