import QtQuick
import QtQuick.Controls
import Pallix.Controls

// A button that is one symbol in a square. Its help text names it in a tooltip and for assistive
// technology. Outlined it sits on the tile of the heading rows, round on a disc over content;
// with a plate colour it sits on a filled tile or disc of that colour without a line; otherwise
// its plate shows only under the pointer.
AbstractButton {
    id: button
    property string symbol
    property string help
    property bool showsHelp: true
    property real boxSize: 32
    property real symbolSize: 16
    property int symbolWeight: Font.Normal
    property color tint: Theme.palette.action
    property bool outlined: false
    property bool round: false
    // Red under the pointer: the button removes something.
    property bool destructive: false
    property color plate: "transparent"

    implicitWidth: boxSize
    implicitHeight: boxSize
    hoverEnabled: true
    opacity: enabled ? 1 : 0.4
    Accessible.name: help
    Accessible.role: Accessible.Button
    ToolTip.visible: showsHelp && hovered && ToolTip.text.length > 0
    ToolTip.text: help
    ToolTip.delay: 600

    background: Rectangle {
        radius: button.round ? width / 2 : 8
        antialiasing: true
        color: button.outlined
               ? (button.down ? Theme.palette.selection
                  : button.hovered ? Qt.tint(Theme.palette.surface, Qt.alpha(Theme.palette.action, 0.05))
                  : Theme.palette.surface)
               : button.plate.a > 0
               ? (button.down ? Qt.tint(button.plate, Qt.alpha(button.tint, 0.2))
                  : button.hovered ? Qt.tint(button.plate, Qt.alpha(button.tint, 0.1)) : button.plate)
               : button.down ? Theme.palette.fill
               : button.hovered ? Theme.palette.highlight
               : button.round ? Qt.alpha(Theme.palette.surface, 0.8) : "transparent"
        border.width: button.outlined || (button.round && button.plate.a === 0) ? 1 : 0
        border.color: Theme.palette.line
    }
    contentItem: Symbol {
        name: button.symbol
        size: button.symbolSize
        font.weight: button.symbolWeight
        color: button.destructive && button.hovered ? Theme.palette.danger : button.tint
    }
}
