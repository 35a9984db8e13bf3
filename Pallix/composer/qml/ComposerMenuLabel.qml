import QtQuick
import QtQuick.Layouts
import Pallix

// A menu item's title with its symbol before it.
RowLayout {
    property string symbol
    property string label
    spacing: 8
    Symbol {
        name: parent.symbol
        size: 16
        color: Theme.palette.secondaryText
    }
    Text {
        text: parent.label
        textFormat: Text.PlainText
        font.pixelSize: Theme.bodySize
        color: Theme.palette.text
        Layout.fillWidth: true
    }
}
