import QtQuick
import Pallix
import QtQuick.Layouts

// The centred placeholder of an empty list; fills its container and stays at most 360 wide.
Item {
    id: empty
    property string title
    property string subtitle
    property string symbol

    implicitWidth: column.implicitWidth + 48
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(360, empty.width) - 48
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 64
            implicitHeight: 64
            radius: 16
            color: Theme.palette.iconBackground
            Accessible.ignored: true
            Symbol {
                anchors.centerIn: parent
                name: empty.symbol
                size: 26
                color: Theme.palette.secondaryText
            }
        }
        Text {
            text: empty.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.title3Size
            font.weight: Font.DemiBold
            color: Theme.palette.text
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Text {
            text: empty.subtitle
            textFormat: Text.PlainText
            font.pixelSize: Theme.subheadlineSize
            color: Theme.palette.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
