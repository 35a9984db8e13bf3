import QtQuick
import Pallix

// A small capitalised heading over a group of the new room sheet.
Text {
    textFormat: Text.PlainText
    font.pixelSize: Theme.footnoteSize - 1
    font.weight: Font.DemiBold
    font.letterSpacing: 0.7
    color: Theme.palette.mutedText
    leftPadding: 4
    rightPadding: 4
    Accessible.role: Accessible.Heading
}
