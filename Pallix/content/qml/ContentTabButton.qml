import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One tab of the content panel: symbol, title and, once the content is loaded, a count badge.
AbstractButton {
    id: tab
    property string symbol
    property int count: -1
    property bool selected: false

    implicitHeight: 36
    implicitWidth: row.implicitWidth + 24
    hoverEnabled: true
    Accessible.name: text
    Accessible.role: Accessible.PageTab
    Accessible.selected: selected

    background: Rectangle {
        radius: 10
        color: tab.selected ? Theme.palette.selection : tab.hovered ? Theme.palette.canvas : "transparent"
    }
    contentItem: Item {
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 7
            Symbol {
                name: tab.symbol
                size: 15
                color: tab.selected ? Theme.palette.action : Theme.palette.mutedText
            }
            Text {
                text: tab.text
                font.pixelSize: 13
                font.weight: Font.Medium
                color: tab.selected ? Theme.palette.action : Theme.palette.mutedText
            }
            Rectangle {
                visible: tab.count >= 0
                implicitWidth: badge.implicitWidth + 10
                implicitHeight: badge.implicitHeight + 2
                radius: height / 2
                color: Theme.palette.canvas
                Text {
                    id: badge
                    anchors.centerIn: parent
                    text: tab.count
                    font.pixelSize: Theme.footnoteSize
                    color: tab.selected ? Theme.palette.action : Theme.palette.mutedText
                }
            }
        }
    }
}
