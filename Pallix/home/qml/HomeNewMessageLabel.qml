import QtQuick
import QtQuick.Layouts
import Pallix

// "New message" with its symbol, shared by the buttons that start a direct conversation.
RowLayout {
    id: label
    property real size: 12
    property color color: Theme.palette.action

    spacing: 6
    Symbol {
        name: "square.and.pencil"
        size: label.size + 3
        color: label.color
    }
    Text {
        text: "New message"
        textFormat: Text.PlainText
        font.pixelSize: label.size
        font.weight: Font.DemiBold
        color: label.color
    }
}
