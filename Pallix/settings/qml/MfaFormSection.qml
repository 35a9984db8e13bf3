import QtQuick
import QtQuick.Layouts
import Pallix

// One grouped section of a form: an optional header above a rounded panel holding the rows.
ColumnLayout {
    id: section
    property string header
    default property alias rows: body.data

    spacing: 6

    Text {
        visible: section.header.length > 0
        text: section.header
        font.pixelSize: Theme.footnoteSize
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 0.4
        color: Theme.palette.mutedText
        Layout.leftMargin: 14
        Accessible.role: Accessible.Heading
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 28
        radius: 12
        color: Theme.palette.surface
        border.width: 1
        border.color: Theme.palette.line
        ColumnLayout {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 14
            spacing: 12
        }
    }
}
