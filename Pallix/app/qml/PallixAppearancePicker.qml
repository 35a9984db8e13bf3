pragma ComponentBehavior: Bound
import QtQuick
import Pallix
import QtQuick.Controls
import QtQuick.Layouts

// One tile per appearance, each with a small drawing of a conversation window in that appearance.
// Clicking a tile writes `selection` (also when it is already selected) and emits picked().
RowLayout {
    id: picker
    property string selection: "system"
    signal picked(string value)

    spacing: 12

    Repeater {
        model: Theme.appearances

        delegate: AbstractButton {
            id: tile
            required property string modelData
            readonly property bool selected: picker.selection === modelData
            readonly property PaletteColors preview: modelData === "light" ? Theme.lightPalette
                                                   : modelData === "dark" ? Theme.darkPalette : Theme.palette
            readonly property string title: Theme.appearanceTitle(modelData)

            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 1
            Accessible.role: Accessible.Button
            Accessible.name: title + " appearance"
            Accessible.selected: selected
            Accessible.checkable: true
            Accessible.checked: selected
            onClicked: {
                picker.selection = modelData
                picker.picked(modelData)
            }

            contentItem: ColumnLayout {
                spacing: 10

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 78
                    radius: 10
                    color: tile.preview.canvas
                    Accessible.ignored: true

                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 5

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.preferredWidth: 1
                            spacing: 5
                            Rectangle { implicitWidth: 9; implicitHeight: 9; radius: 4.5; color: tile.preview.secondaryText }
                            Rectangle { Layout.fillWidth: true; implicitHeight: 7; radius: 2; color: tile.preview.selection }
                            Rectangle { Layout.fillWidth: true; implicitHeight: 3; radius: 2; color: tile.preview.strongLine }
                            Rectangle { Layout.fillWidth: true; implicitHeight: 3; radius: 2; color: tile.preview.strongLine }
                            Item { Layout.fillHeight: true }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.preferredWidth: 1
                            radius: 5
                            color: tile.preview.surface

                            ColumnLayout {
                                anchors.fill: parent
                                anchors.margins: 6
                                spacing: 6
                                Rectangle { implicitWidth: 22; implicitHeight: 4; radius: 2; color: tile.preview.secondaryText }
                                Rectangle { Layout.fillWidth: true; implicitHeight: 3; radius: 2; color: tile.preview.line }
                                Rectangle { Layout.fillWidth: true; implicitHeight: 3; radius: 2; color: tile.preview.line }
                                Item { Layout.fillHeight: true }
                                Rectangle {
                                    Layout.fillWidth: true
                                    implicitHeight: 13
                                    radius: 3
                                    color: "transparent"
                                    border.width: 1
                                    border.color: tile.preview.strongLine
                                }
                            }
                        }
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 10
                        color: "transparent"
                        border.width: tile.selected ? 2 : 1
                        border.color: tile.selected ? Theme.palette.action : Theme.palette.strongLine
                    }
                }
                ColumnLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 6
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: tile.title
                        font.pixelSize: Theme.subheadlineSize
                        font.weight: tile.selected ? Font.DemiBold : Font.Normal
                        color: Theme.palette.text
                    }
                    Symbol {
                        Layout.alignment: Qt.AlignHCenter
                        name: tile.selected ? "checkmark.circle.fill" : "circle"
                        size: 16
                        color: tile.selected ? Theme.palette.action : Theme.palette.strongLine
                    }
                }
            }
        }
    }
}
