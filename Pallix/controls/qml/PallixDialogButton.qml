import QtQuick
import QtQuick.Controls
import Pallix.Controls

// A dialog's button: the default action filled (red when it destroys something), the others
// outlined. Enter presses the focused button as Space does.
Button {
    id: button
    property bool primary: false
    property bool destructive: false
    readonly property color fillColor: destructive ? Theme.palette.danger : Theme.palette.action

    implicitHeight: 34
    implicitWidth: Math.max(84, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: 16
    rightPadding: 16
    hoverEnabled: true
    font.pixelSize: Theme.bodySize
    font.weight: primary ? Font.DemiBold : Font.Normal
    opacity: enabled ? 1 : 0.5
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Accessible.onPressAction: clicked()

    contentItem: Text {
        text: button.text
        font: button.font
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.primary ? Theme.palette.onAction : Theme.palette.text
    }
    background: Rectangle {
        radius: 8
        color: button.primary ? (button.down ? Qt.darker(button.fillColor, 1.15) : button.fillColor)
             : button.down ? Theme.palette.fill : button.hovered ? Theme.palette.highlight : Theme.palette.surface
        border.width: button.primary ? 0 : 1
        border.color: Theme.palette.strongLine
    }
}
