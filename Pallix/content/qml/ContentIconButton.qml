import QtQuick
import QtQuick.Controls
import Pallix

// An icon-only button: the symbol centred in a fixed square, its action named by a tooltip and for
// assistive technology.
AbstractButton {
    id: button
    property string symbol
    property string help
    property real boxSize: 30
    property real symbolSize: 17
    property color tint: Theme.palette.secondaryText
    property bool filled: false
    property bool destructive: false

    implicitWidth: boxSize
    implicitHeight: boxSize
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.4
    Accessible.name: help
    Accessible.role: Accessible.Button
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600

    background: Rectangle {
        radius: button.filled ? width / 2 : 8
        color: button.down ? Theme.palette.fill
             : button.hovered ? Theme.palette.highlight
             : button.filled ? Qt.alpha(Theme.palette.surface, 0.8) : "transparent"
        border.width: button.filled ? 1 : 0
        border.color: Theme.palette.line
    }
    contentItem: Symbol {
        name: button.symbol
        size: button.symbolSize
        color: button.destructive && button.hovered ? Theme.palette.danger : button.tint
    }
}
