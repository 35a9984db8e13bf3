import QtQuick
import QtQuick.Controls
import Pallix.Controls

// A one-line text field in the rounded-border look: the border takes the action colour while it has
// the keyboard, and the danger colour while what it holds is not accepted.
TextField {
    id: field
    property bool invalid: false

    implicitHeight: 36
    leftPadding: 10
    rightPadding: 10
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: Theme.bodySize
    color: Theme.palette.text
    placeholderTextColor: Theme.palette.mutedText
    selectionColor: Theme.palette.selection
    selectedTextColor: Theme.palette.text
    selectByMouse: true
    opacity: enabled ? 1 : 0.55
    background: Rectangle {
        radius: 8
        antialiasing: true
        color: field.enabled ? Theme.palette.surface : Theme.palette.fill
        border.width: field.activeFocus && !field.invalid ? 1.5 : 1
        border.color: field.invalid ? Theme.palette.danger
                    : field.activeFocus ? Qt.alpha(Theme.palette.action, 0.7) : Theme.palette.strongLine
    }
}
