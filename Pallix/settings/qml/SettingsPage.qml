import QtQuick
import QtQuick.Layouts
import Pallix

// The frame of every settings page: a title and subtitle above the section's panels, 14 apart,
// padded 20 and kept at the leading edge.
Item {
    id: page
    property string title
    property string subtitle
    default property alias content: stack.data

    implicitHeight: column.implicitHeight + 40

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: page.width - 40
        spacing: 14

        ColumnLayout {
            spacing: 2
            Text {
                objectName: "settingsPageTitle"
                text: page.title
                font.pixelSize: 19
                font.weight: Font.DemiBold
                color: Theme.palette.text
                Accessible.role: Accessible.Heading
            }
            Text {
                Layout.fillWidth: true
                text: page.subtitle
                font.pixelSize: 12
                color: Theme.palette.mutedText
                wrapMode: Text.WordWrap
            }
        }
        ColumnLayout {
            id: stack
            Layout.fillWidth: true
            spacing: 14
        }
    }
}
