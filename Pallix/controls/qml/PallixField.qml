import QtQuick
import QtQuick.Controls
import Pallix.Controls

// A one-line text field in the rounded-border look (see PallixFieldFrame).
TextField {
    id: field
    property bool invalid: false
    property real cornerRadius: 8
    property color fill: Theme.palette.surface
    property bool ring: false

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
    background: PallixFieldFrame {
        control: field
        invalid: field.invalid
        radius: field.cornerRadius
        fill: field.fill
        ring: field.ring
    }
}
