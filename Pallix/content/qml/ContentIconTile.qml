import QtQuick
import Pallix

// A symbol on a rounded tile of the tint fill.
Rectangle {
    id: tile
    property string symbol
    property real symbolSize: 18
    property bool light: false
    implicitWidth: 36
    implicitHeight: 36
    radius: 10
    color: Theme.palette.selection
    Symbol {
        anchors.centerIn: parent
        name: tile.symbol
        size: tile.symbolSize
        font.weight: tile.light ? Font.Light : Font.Normal
        color: Theme.palette.action
    }
}
