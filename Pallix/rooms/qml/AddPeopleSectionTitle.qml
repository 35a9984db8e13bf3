import QtQuick
import Pallix

// The heading of a list section of the add-people sheet.
Text {
    topPadding: 8
    bottomPadding: 2
    font.pixelSize: 11
    font.weight: Font.DemiBold
    font.letterSpacing: 0.5
    color: Theme.palette.mutedText
}
