import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One section of the settings window's picker: symbol and title, tinted with the accent while selected.
AbstractButton {
    id: button
    property string symbol
    property bool selected: false

    implicitHeight: 30
    hoverEnabled: true
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.selected: selected

    background: Rectangle {
        radius: height / 2
        color: button.selected ? Qt.alpha(Theme.palette.action, 0.11)
             : button.hovered ? Qt.alpha(Theme.palette.text, 0.05) : "transparent"
        antialiasing: true
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: 30
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: button.symbol
                size: 14
                color: button.selected ? Theme.palette.action : Theme.palette.text
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font.pixelSize: 12
                font.weight: button.selected ? Font.DemiBold : Font.Normal
                color: button.selected ? Theme.palette.action : Theme.palette.text
                maximumLineCount: 1
            }
        }
    }
}
