import QtQuick
import QtQuick.Controls
import Pallix

// The buttons of the meeting panels: bordered, or filled with `tint` when `prominent`; small or
// regular size; drawn for a dark or a light surface.
Button {
    id: button
    property bool prominent: false
    property bool small: true
    property bool dark: Theme.dark
    property color tint: button.dark ? Theme.palette.callBlue : Theme.palette.action
    readonly property color labelColor: button.prominent ? "white"
                                        : button.dark ? Qt.rgba(1, 1, 1, 0.92) : Theme.lightPalette.text

    implicitHeight: small ? 28 : 34
    implicitWidth: Math.max(small ? 56 : 84, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: small ? 12 : 16
    rightPadding: leftPadding
    topPadding: 0
    bottomPadding: 0
    hoverEnabled: true
    font.pixelSize: small ? Theme.footnoteSize + 1 : Theme.subheadlineSize
    font.weight: button.prominent ? Font.DemiBold : Font.Medium
    opacity: enabled ? 1 : 0.45
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.labelColor
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: button.small ? 7 : 8
        color: button.prominent ? (button.down ? Qt.darker(button.tint, 1.18) : button.hovered ? Qt.lighter(button.tint, 1.08) : button.tint)
             : button.dark ? Qt.rgba(1, 1, 1, button.down ? 0.22 : button.hovered ? 0.17 : 0.12)
             : (button.down ? Qt.rgba(0, 0, 0, 0.10) : button.hovered ? Qt.rgba(0, 0, 0, 0.07) : Qt.rgba(0, 0, 0, 0.045))
        border.width: button.prominent ? 0 : 1
        border.color: button.dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.10)
    }
}
