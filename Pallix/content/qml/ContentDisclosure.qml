import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// A titled group that opens and closes; closed until the user opens it.
ColumnLayout {
    id: group
    property string title
    property bool expanded: false
    property int titleSize: Theme.footnoteSize
    property int titleWeight: Font.Normal
    default property alias content: body.data
    spacing: 8

    AbstractButton {
        id: toggle
        Layout.fillWidth: true
        implicitHeight: 24
        hoverEnabled: true
        Accessible.name: group.title
        Accessible.role: Accessible.Button
        Accessible.description: group.expanded ? "Expanded" : "Collapsed"
        onClicked: group.expanded = !group.expanded
        contentItem: RowLayout {
            spacing: 4
            Symbol {
                name: "chevron.right"
                size: group.titleSize + 4
                color: Theme.palette.action
                rotation: group.expanded ? 90 : 0
                Behavior on rotation { NumberAnimation { duration: 120 } }
            }
            Text {
                text: group.title
                font.pixelSize: group.titleSize
                font.weight: group.titleWeight
                color: toggle.hovered ? Theme.palette.action : Theme.palette.text
                Layout.fillWidth: true
            }
        }
    }
    ColumnLayout {
        id: body
        visible: group.expanded
        Layout.fillWidth: true
        spacing: 8
    }
}
