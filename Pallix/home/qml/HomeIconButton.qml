import QtQuick
import QtQuick.Controls
import Pallix

// A square outlined button with one symbol, for the heading rows of the dashboard's pages.
AbstractButton {
    id: button
    property string symbol
    property real symbolSize: 16
    property int symbolWeight: Font.Medium

    implicitWidth: 44
    implicitHeight: 44
    hoverEnabled: true
    Accessible.role: Accessible.Button
    ToolTip.visible: hovered && ToolTip.text.length > 0
    ToolTip.delay: 600
    background: PallixOutline {
        color: button.down ? Theme.palette.selection
             : button.hovered ? Qt.tint(Theme.palette.surface, Qt.alpha(Theme.palette.action, 0.05)) : Theme.palette.surface
    }
    contentItem: Symbol {
        name: button.symbol
        size: button.symbolSize + 2
        font.weight: button.symbolWeight
        color: Theme.palette.action
    }
}
