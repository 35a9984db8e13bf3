import QtQuick
import QtQuick.Controls
import Pallix

// A 32 by 32 symbol button of the action row, with its help text on hover.
AbstractButton {
    id: button
    property string symbol
    property color tint: Theme.palette.action
    property string help
    property bool semibold: true

    implicitWidth: 32
    implicitHeight: 32
    hoverEnabled: true
    Accessible.name: help
    ToolTip.visible: help !== "" && hovered && showsHelp
    ToolTip.text: help
    ToolTip.delay: 600
    property bool showsHelp: true

    contentItem: Symbol {
        name: button.symbol
        size: 16
        font.weight: button.semibold ? Font.DemiBold : Font.Normal
        color: button.tint
        opacity: button.enabled ? 1 : 0.4
    }
    background: Rectangle {
        radius: 8
        color: button.hovered ? Theme.palette.fill : "transparent"
    }
}
