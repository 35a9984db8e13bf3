import QtQuick
import QtQuick.Controls
import Pallix

// One button of the formatting toolbar: a label in a 34 by 30 frame on a rounded plate that
// lights up while its format is active.
AbstractButton {
    id: button
    property bool active: false
    // A symbol name, or empty for a text label.
    property string symbol
    property string label
    property bool labelBold: false
    property bool labelItalic: false
    property bool labelUnderline: false
    property string help

    implicitWidth: 34
    implicitHeight: 30
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.name: help
    Accessible.description: active ? qsTr("On") : qsTr("Off")
    ToolTip.visible: hovered && help.length > 0
    ToolTip.delay: 600
    ToolTip.text: help

    readonly property color tint: active ? Theme.palette.action : Theme.palette.secondaryText

    background: Rectangle {
        radius: 7
        color: button.active ? Theme.palette.iconBackground : "transparent"
    }
    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            visible: button.symbol.length > 0
            name: button.symbol
            size: 17
            color: button.tint
        }
        Text {
            anchors.centerIn: parent
            visible: button.symbol.length === 0
            text: button.label
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.bold: button.labelBold
            font.italic: button.labelItalic
            font.underline: button.labelUnderline
            color: button.tint
        }
    }
}
