pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The Space's commands whose names start with what follows the "/"; a click writes the command.
Column {
    id: list
    // Entries {name, description}.
    property var hints: []
    signal picked(string name)

    Repeater {
        model: list.hints
        AbstractButton {
            id: row
            required property var modelData
            required property int index
            objectName: "slashCommand" + index
            width: list.width
            implicitHeight: content.implicitHeight + 16
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            Accessible.name: "/" + modelData.name
            onClicked: list.picked(modelData.name)
            background: Rectangle {
                radius: 8
                color: row.hovered ? Theme.palette.iconBackground : "transparent"
            }
            contentItem: Item {
                implicitHeight: content.implicitHeight
                RowLayout {
                    id: content
                    x: 8
                    width: parent.width - 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Text {
                        text: "/" + row.modelData.name
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.bold: true
                        color: Theme.palette.text
                    }
                    Text {
                        text: row.modelData.description
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.palette.secondaryText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
