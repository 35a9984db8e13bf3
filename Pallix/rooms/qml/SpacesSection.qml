pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// A titled card of Space rows; the active Space's card is outlined in the accent colour.
ColumnLayout {
    id: section
    property string title
    property var spaces: []
    property var panel
    property bool highlighted: false

    spacing: 8
    Text {
        text: section.title
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.palette.secondaryText
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        Accessible.role: Accessible.Heading
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: rows.implicitHeight
        radius: 20
        color: Qt.alpha(Theme.palette.surface, 0.9)
        border.width: 1
        border.color: section.highlighted ? Qt.alpha(Theme.palette.action, 0.25) : Theme.palette.line
        antialiasing: true
        ColumnLayout {
            id: rows
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
            Repeater {
                model: section.spaces
                delegate: SpacesRow {
                    required property var modelData
                    required property int index
                    space: modelData
                    panel: section.panel
                    showsDivider: index < section.spaces.length - 1
                    Layout.fillWidth: true
                }
            }
        }
    }
}
