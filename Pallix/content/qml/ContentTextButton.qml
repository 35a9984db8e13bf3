import QtQuick
import QtQuick.Controls
import Pallix

// A small borderless text button; destructive ones are red.
AbstractButton {
    id: button
    property bool destructive: false
    implicitHeight: label.implicitHeight + 4
    implicitWidth: label.implicitWidth
    hoverEnabled: true
    Accessible.name: text
    Accessible.role: Accessible.Button
    contentItem: Text {
        id: label
        text: button.text
        font.pixelSize: Theme.footnoteSize
        font.weight: Font.Medium
        font.underline: button.hovered
        color: button.destructive ? Theme.palette.danger : Theme.palette.action
    }
}
