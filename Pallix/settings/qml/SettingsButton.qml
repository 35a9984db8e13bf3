import QtQuick
import QtQuick.Controls
import Pallix

// The desktop's ordinary push button in the app's palette: a bordered rounded rectangle.
Button {
    id: button
    implicitHeight: 30
    leftPadding: 14
    rightPadding: 14
    topPadding: 0
    bottomPadding: 0
    hoverEnabled: true
    font.pixelSize: 13
    opacity: enabled ? 1 : 0.5

    contentItem: Text {
        text: button.text
        font: button.font
        color: Theme.palette.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 8
        color: button.down ? Theme.palette.fill
             : button.hovered ? Theme.palette.canvas : Theme.palette.surface
        border.width: 1
        border.color: button.visualFocus ? Theme.palette.action : Theme.palette.strongLine
        antialiasing: true
    }
}
