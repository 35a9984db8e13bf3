import QtQuick
import QtQuick.Layouts
import Pallix

// One line of the profile card's details box: a muted title column and the value.
Item {
    id: row
    property string title
    property string value

    implicitHeight: Math.max(48, line.implicitHeight + 16)

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 0
        Text {
            Layout.preferredWidth: 90
            text: row.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnoteSize
            color: Theme.palette.mutedText
        }
        Text {
            Layout.fillWidth: true
            text: row.value
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.subheadlineSize
            color: Theme.palette.text
        }
    }
}
