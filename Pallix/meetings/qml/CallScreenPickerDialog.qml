pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// Our own screen picker where the desktop has no screencast portal to ask (X11): the screens the
// display offers, one chosen, then "Share" or "Cancel".
PallixDialog {
    id: picker
    objectName: "screenPicker"
    required property var choices
    property int selected: 0
    signal chosen(int index)
    signal cancelled()

    title: "Share your screen"
    actionText: "Share"
    contentHeight: rows.implicitHeight
    onAboutToShow: selected = 0
    onActionTriggered: picker.chosen(picker.selected)
    onRejected: picker.cancelled()

    ColumnLayout {
        id: rows
        objectName: "screenPickerRows"
        width: picker.availableWidth
        spacing: 8
        Label {
            Layout.fillWidth: true
            text: "Everyone in the meeting sees what you share."
            wrapMode: Text.Wrap
            font.pixelSize: Theme.bodySize
            color: Theme.palette.secondaryText
        }
        Repeater {
            model: picker.choices
            delegate: ItemDelegate {
                id: row
                required property int index
                required property string modelData
                readonly property bool isSelected: picker.selected === index
                objectName: "screenChoice-" + index
                Layout.fillWidth: true
                implicitHeight: 46
                padding: 12
                text: modelData
                Accessible.role: Accessible.RadioButton
                Accessible.checked: isSelected
                onClicked: picker.selected = index
                onDoubleClicked: {
                    picker.selected = index
                    picker.actionButton.clicked()
                }
                background: Rectangle {
                    radius: 10
                    color: row.isSelected ? Qt.rgba(Theme.palette.action.r, Theme.palette.action.g,
                                                    Theme.palette.action.b, 0.11)
                                          : row.hovered ? Theme.palette.fill : "transparent"
                    border.width: 1
                    border.color: row.isSelected ? Theme.palette.action : Theme.palette.line
                }
                contentItem: RowLayout {
                    spacing: 10
                    Symbol {
                        name: "rectangle.inset.filled.on.rectangle"
                        size: 18
                        color: row.isSelected ? Theme.palette.action : Theme.palette.secondaryText
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.text
                        elide: Text.ElideRight
                        font.pixelSize: Theme.bodySize
                        font.weight: row.isSelected ? Font.DemiBold : Font.Normal
                        color: Theme.palette.text
                    }
                    Symbol {
                        name: row.isSelected ? "checkmark.circle.fill" : "circle"
                        size: 16
                        color: row.isSelected ? Theme.palette.action : Theme.palette.strongLine
                    }
                }
            }
        }
    }
}
