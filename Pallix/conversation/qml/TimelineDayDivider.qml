import QtQuick
import QtQuick.Layouts
import Pallix

// The line with a date above the first message of a day. `label` is the formatted date.
Item {
    id: divider
    property string label

    implicitHeight: row.implicitHeight + 18
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    component Fade: Rectangle {
        implicitHeight: 1
        Layout.fillWidth: true
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: Theme.palette.line }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 12
        spacing: 12
        Fade {}
        Text {
            text: divider.label
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.palette.mutedText
            Accessible.ignored: true
        }
        Fade {}
    }
}
