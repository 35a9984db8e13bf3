import QtQuick
import Pallix
import QtQuick.Controls
import QtQuick.Layouts

// The title bar of a side panel, with a close button.
RowLayout {
    id: header
    property string title
    property string subtitle
    signal close()

    spacing: 12

    ColumnLayout {
        spacing: 4
        Layout.fillWidth: true
        Text {
            text: header.title
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.palette.text
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Text {
            text: header.subtitle
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.palette.secondaryText
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }
    }
    PallixIconButton {
        id: closeButton
        outlined: true
        boxSize: 44
        symbol: "xmark"
        symbolSize: 18
        symbolWeight: Font.Medium
        help: "Close " + header.title.toLowerCase()
        showsHelp: false
        onClicked: header.close()
    }
}
