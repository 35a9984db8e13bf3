import QtQuick
import QtQuick.Controls
import Pallix.Controls

// A text field of several lines, wrapping, in the frame of the one-line field. Put in a ScrollView
// it scrolls inside its frame.
TextArea {
    id: area
    property bool invalid: false
    property real cornerRadius: 8

    leftPadding: 10
    rightPadding: 10
    topPadding: 8
    bottomPadding: 8
    wrapMode: TextEdit.Wrap
    font.pixelSize: Theme.bodySize
    color: Theme.palette.text
    placeholderTextColor: Theme.palette.mutedText
    selectionColor: Theme.palette.selection
    selectedTextColor: Theme.palette.text
    selectByMouse: true
    opacity: enabled ? 1 : 0.55
    background: PallixFieldFrame {
        control: area
        invalid: area.invalid
        radius: area.cornerRadius
    }
}
