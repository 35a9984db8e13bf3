import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// A labelled switch of the content editor.
AbstractButton {
    id: toggle
    checkable: true
    Layout.fillWidth: true
    implicitHeight: 30
    hoverEnabled: true
    opacity: enabled ? 1 : 0.55
    Accessible.name: text
    Accessible.role: Accessible.CheckBox
    Accessible.checked: checked
    contentItem: RowLayout {
        spacing: 10
        Text {
            text: toggle.text
            font.pixelSize: Theme.subheadlineSize + 1
            font.weight: Font.Medium
            color: Theme.palette.text
            Layout.fillWidth: true
        }
        Rectangle {
            implicitWidth: 40
            implicitHeight: 24
            radius: 12
            color: toggle.checked ? Theme.palette.action : Theme.palette.fill
            border.width: toggle.checked ? 0 : 1
            border.color: Theme.palette.strongLine
            Rectangle {
                width: 20
                height: 20
                radius: 10
                y: 2
                x: toggle.checked ? parent.width - width - 2 : 2
                color: "white"
                Behavior on x { NumberAnimation { duration: 120 } }
            }
        }
    }
}
