import QtQuick
import QtQuick.Controls
import Pallix

// A text field of the content editor, in the rounded-border look.
TextField {
    id: input
    property string accessibleName
    width: parent ? parent.width : implicitWidth
    implicitHeight: 38
    leftPadding: 12
    rightPadding: 12
    font.pixelSize: Theme.bodySize
    color: Theme.palette.text
    placeholderTextColor: Theme.palette.mutedText
    selectionColor: Theme.palette.selection
    selectedTextColor: Theme.palette.text
    selectByMouse: true
    opacity: enabled ? 1 : 0.55
    Accessible.name: accessibleName
    background: Rectangle {
        radius: 8
        color: input.enabled ? Theme.palette.surface : Theme.palette.fill
        border.width: input.activeFocus ? 2 : 1
        border.color: input.activeFocus ? Theme.palette.action : Theme.palette.strongLine
    }
}
