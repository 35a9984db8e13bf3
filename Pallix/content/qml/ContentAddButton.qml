import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// "Add link" or "Add widget": a filled capsule in the accent colour.
AbstractButton {
    id: add
    implicitHeight: 36
    implicitWidth: row.implicitWidth + 28
    hoverEnabled: true
    opacity: down ? 0.82 : 1
    Accessible.name: text
    Accessible.role: Accessible.Button
    background: Rectangle {
        radius: height / 2
        color: Theme.palette.action
    }
    contentItem: Item {
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                name: "plus"
                size: 15
                color: Theme.palette.onAction
            }
            Text {
                text: add.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.palette.onAction
            }
        }
    }
}
