import QtQuick
import QtQuick.Controls
import Pallix.Controls

// A button that is its words: action-coloured and underlined under the pointer (red when it
// removes something), or in a small outlined frame.
AbstractButton {
    id: button
    property bool destructive: false
    property bool bordered: false

    hoverEnabled: true
    font.pixelSize: Theme.footnoteSize
    font.weight: Font.Medium
    font.underline: !bordered && hovered
    leftPadding: bordered ? 14 : 2
    rightPadding: leftPadding
    topPadding: bordered ? 6 : 2
    bottomPadding: topPadding
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(bordered ? 28 : 0, implicitContentHeight + topPadding + bottomPadding)
    opacity: !enabled ? 0.4 : down ? 0.7 : 1
    Accessible.name: text
    Accessible.role: Accessible.Button

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: button.bordered ? Theme.palette.text : button.destructive ? Theme.palette.danger : Theme.palette.action
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        visible: button.bordered
        radius: 7
        color: button.hovered ? Theme.palette.fill : Theme.palette.surface
        border.width: 1
        border.color: Theme.palette.strongLine
    }
}
