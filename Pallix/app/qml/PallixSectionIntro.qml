import QtQuick
import Pallix
import QtQuick.Layouts

// The heading of a sheet or form section, with an optional symbol tile.
ColumnLayout {
    id: intro
    property string title
    property string subtitle
    property string symbol

    spacing: 8

    Rectangle {
        visible: intro.symbol.length > 0
        implicitWidth: 44
        implicitHeight: 44
        radius: 10
        color: Theme.palette.iconBackground
        Accessible.ignored: true
        Symbol {
            anchors.centerIn: parent
            name: intro.symbol
            size: 22
            color: Theme.palette.secondaryText
        }
    }
    Text {
        text: intro.title
        textFormat: Text.PlainText
        font.pixelSize: Theme.title2Size
        font.weight: Font.DemiBold
        color: Theme.palette.text
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Text {
        text: intro.subtitle
        textFormat: Text.PlainText
        font.pixelSize: Theme.subheadlineSize
        color: Theme.palette.secondaryText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
