import QtQuick
import QtQuick.Layouts
import Pallix

// A titled panel of the content editor's form.
Item {
    id: section
    property string title
    default property alias fields: column.data
    Layout.fillWidth: true
    Layout.leftMargin: 20
    Layout.rightMargin: 20
    implicitHeight: column.implicitHeight + 32

    PallixPanel {
        anchors.fill: parent
    }
    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 16
        Text {
            visible: section.title.length > 0
            text: section.title
            font.pixelSize: Theme.subheadlineSize + 1
            font.weight: Font.DemiBold
            color: Theme.palette.text
        }
    }
}
