import QtQuick
import QtQuick.Controls
import Pallix

// A small borderless text button (Retry, Dismiss), or a bordered one (Cancel).
AbstractButton {
    id: button
    property bool bordered: false
    property int pixelSize: 11
    property int weight: Font.Normal

    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    leftPadding: bordered ? 14 : 6
    rightPadding: leftPadding
    topPadding: bordered ? 6 : 3
    bottomPadding: topPadding
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(bordered ? 28 : 0, implicitContentHeight + topPadding + bottomPadding)
    opacity: down ? 0.7 : 1
    Accessible.name: text

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        font.pixelSize: button.pixelSize
        font.weight: button.weight
        color: button.bordered ? Theme.palette.text : Theme.palette.action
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
