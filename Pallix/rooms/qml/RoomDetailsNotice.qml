import QtQuick
import Pallix

// A short line in place of a pane.
Text {
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 12
    color: Theme.palette.secondaryText
}
