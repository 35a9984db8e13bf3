import QtQuick
import Pallix.Controls

// A symbol by the name the views use ("checkmark.circle.fill"), drawn with the icon font.
Text {
    id: symbol
    property string name
    property real size: 16

    text: Theme.symbol(name)
    font.family: Theme.symbolFont
    font.pixelSize: size
    color: Theme.palette.text
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
