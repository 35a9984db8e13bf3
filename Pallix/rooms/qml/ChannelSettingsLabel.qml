import QtQuick
import QtQuick.Layouts
import Pallix

// A form field's label with its character counter on the trailing side.
RowLayout {
    id: label
    property string text
    property string counter
    Text {
        text: label.text
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Theme.palette.text
    }
    Item {
        Layout.fillWidth: true
    }
    Text {
        text: label.counter
        font.pixelSize: 11
        color: Theme.palette.mutedText
    }
}
