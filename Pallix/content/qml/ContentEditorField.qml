import QtQuick
import QtQuick.Layouts
import Pallix

// A labelled control of the content editor, with an optional help line under it.
ColumnLayout {
    id: field
    property string label
    property string help
    default property alias control: slot.data
    spacing: 6
    Layout.fillWidth: true

    Text {
        text: field.label
        font.pixelSize: Theme.footnoteSize
        font.weight: Font.Medium
        color: Theme.palette.mutedText
    }
    Item {
        id: slot
        Layout.fillWidth: true
        implicitHeight: childrenRect.height
    }
    Text {
        visible: field.help.length > 0
        text: field.help
        wrapMode: Text.Wrap
        font.pixelSize: Theme.footnoteSize
        color: Theme.palette.mutedText
        Layout.fillWidth: true
    }
}
