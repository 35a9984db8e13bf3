import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// A borderless text button of the photo card: an optional symbol and a label in one colour.
AbstractButton {
    id: button
    property string symbol
    property color tint: Theme.palette.action

    implicitHeight: 24
    implicitWidth: implicitContentWidth
    hoverEnabled: true
    opacity: !enabled ? 0.45 : (button.down ? 0.6 : (button.hovered ? 0.82 : 1))
    Accessible.name: button.text
    Accessible.role: Accessible.Button

    contentItem: RowLayout {
        spacing: 5
        Symbol {
            visible: button.symbol.length > 0
            name: button.symbol
            size: 14
            color: button.tint
        }
        Text {
            text: button.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: button.tint
        }
    }
}
