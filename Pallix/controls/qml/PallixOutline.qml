import QtQuick
import Pallix.Controls

// The outlined tile of small controls: surface fill, 1-point line inside, corner radius 8. Put it
// behind the control's content with anchors.fill.
Rectangle {
    radius: 8
    color: Theme.palette.surface
    border.width: 1
    border.color: Theme.palette.line
    antialiasing: true
}
