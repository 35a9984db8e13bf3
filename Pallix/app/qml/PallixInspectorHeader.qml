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
    AbstractButton {
        id: closeButton
        implicitWidth: 44
        implicitHeight: 44
        Accessible.name: "Close " + header.title.toLowerCase()
        Accessible.role: Accessible.Button
        background: PallixOutline {}
        contentItem: Symbol {
            name: "xmark"
            size: 18
            font.weight: Font.Medium
            color: Theme.palette.action
        }
        onClicked: header.close()
    }
}
