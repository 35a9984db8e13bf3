pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// A menu picker: shows the current choice, and opens a menu of all choices with the current one
// checked. Picking emits picked(index); the shown choice follows `currentIndex` only.
AbstractButton {
    id: picker
    property var labels: []
    property int currentIndex: 0
    signal picked(int index)

    // As wide as the current choice needs, up to 210.
    implicitWidth: Math.min(210, shown.implicitWidth + 40)
    implicitHeight: 30
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.ComboBox
    Accessible.description: picker.labels[picker.currentIndex] ?? ""
    opacity: enabled ? 1 : 0.5
    onClicked: menu.popup(picker, picker.width - menu.implicitWidth, picker.height + 4)

    background: Rectangle {
        radius: 8
        color: picker.down ? Theme.palette.fill : Theme.palette.surface
        border.width: 1
        border.color: picker.visualFocus ? Theme.palette.action : Theme.palette.line
        antialiasing: true
    }
    contentItem: RowLayout {
        spacing: 6
        Text {
            id: shown
            Layout.fillWidth: true
            leftPadding: 10
            text: picker.labels[picker.currentIndex] ?? ""
            font.pixelSize: 13
            color: Theme.palette.text
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignRight
        }
        Symbol {
            Layout.rightMargin: 8
            name: "chevron.up.chevron.down"
            size: 14
            color: Theme.palette.mutedText
        }
    }

    PallixMenu {
        id: menu
        objectName: "settingsPickerMenu"
        Instantiator {
            model: picker.labels
            delegate: PallixMenuItem {
                required property string modelData
                required property int index
                text: modelData
                symbol: index === picker.currentIndex ? "checkmark" : ""
                onTriggered: picker.picked(index)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
