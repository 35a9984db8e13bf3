import QtQuick
import QtQuick.Layouts
import Pallix

// One topic of a settings page: its title with a symbol, above a panel that holds the controls
// stacked at the leading edge.
ColumnLayout {
    id: panel
    property string title
    property string systemImage
    default property alias content: body.data

    Layout.fillWidth: true
    spacing: 8

    Row {
        spacing: 6
        Accessible.role: Accessible.Heading
        Accessible.name: panel.title
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: panel.systemImage
            size: 15
            color: Theme.palette.text
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: panel.title
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.palette.text
        }
    }
    PallixPanel {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 28
        surface: Theme.palette.surface

        ColumnLayout {
            id: body
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 10
        }
    }
}
