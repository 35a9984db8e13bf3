import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// A channel action: its title and what it does, and the button that does it.
RowLayout {
    id: row
    property string title
    property string detail
    property string buttonText
    property bool destructive: false
    property bool buttonEnabled: true
    signal triggered()

    spacing: 12
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
            text: row.title
            font.pixelSize: 13
            font.weight: Font.Medium
            color: row.destructive ? Theme.palette.danger : Theme.palette.text
        }
        Text {
            Layout.fillWidth: true
            text: row.detail
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.palette.mutedText
        }
    }
    PallixDialogButton {
        Layout.leftMargin: 8
        text: row.buttonText
        destructive: row.destructive
        enabled: row.buttonEnabled
        onClicked: row.triggered()
    }
}
