import QtQuick
import QtQuick.Layouts
import Pallix

// The pill that labels a rate menu: the rate text and an up-down chevron on a rounded field.
Rectangle {
    id: pill
    property string text
    implicitWidth: 128
    implicitHeight: 28
    radius: 7
    color: Theme.palette.surface
    border.width: 1
    border.color: Theme.palette.outline

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 9
        anchors.rightMargin: 9
        spacing: 6
        Text {
            Layout.fillWidth: true
            text: pill.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            color: Theme.palette.text
        }
        Symbol {
            name: "chevron.up.chevron.down"
            size: 11
            font.weight: Font.DemiBold
            color: Theme.palette.mutedText
        }
    }
}
