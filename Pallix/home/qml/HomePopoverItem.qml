import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One choice of the new-conversation popover.
AbstractButton {
    id: item
    property string symbol

    implicitHeight: 36
    leftPadding: 8
    rightPadding: 8
    hoverEnabled: true
    Accessible.name: item.text
    Accessible.role: Accessible.MenuItem
    background: Rectangle {
        radius: 8
        color: item.down ? Theme.palette.selection : item.hovered ? Qt.alpha(Theme.palette.selection, 0.6) : "transparent"
    }
    contentItem: RowLayout {
        spacing: 10
        Symbol {
            name: item.symbol
            size: 16
            color: Theme.palette.action
            Layout.preferredWidth: 18
        }
        Text {
            text: item.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Theme.palette.text
            Layout.fillWidth: true
        }
    }
}
