import QtQuick
import QtQuick.Controls
import Pallix

// The "+" beside the editor: pictures or any files.
AbstractButton {
    id: button
    property int size: 30
    signal photosRequested()
    signal filesRequested()

    implicitWidth: size
    implicitHeight: size
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    Accessible.name: qsTr("Add photo or file")
    contentItem: Symbol {
        name: "plus"
        size: 20
        font.weight: Font.Medium
        color: Theme.palette.secondaryText
        opacity: button.down ? 0.6 : 1
    }
    background: Rectangle {
        radius: 7
        color: button.hovered ? Qt.alpha(Theme.palette.fill, 0.7) : "transparent"
    }
    onClicked: menu.open()

    Menu {
        id: menu
        objectName: "attachmentMenu"
        y: -implicitHeight - 4
        background: Rectangle {
            implicitWidth: 190
            radius: 8
            color: Theme.palette.surface
            border.width: 1
            border.color: Theme.palette.line
        }
        MenuItem {
            id: photoItem
            objectName: "photoItem"
            leftPadding: 10
            rightPadding: 12
            text: qsTr("Pictures")
            contentItem: ComposerMenuLabel { symbol: "photo.on.rectangle"; label: photoItem.text }
            background: Rectangle { radius: 6; color: photoItem.highlighted ? Theme.palette.iconBackground : "transparent" }
            onTriggered: button.photosRequested()
        }
        MenuItem {
            id: filesItem
            objectName: "filesItem"
            leftPadding: 10
            rightPadding: 12
            text: qsTr("Browse Files")
            contentItem: ComposerMenuLabel { symbol: "folder"; label: filesItem.text }
            background: Rectangle { radius: 6; color: filesItem.highlighted ? Theme.palette.iconBackground : "transparent" }
            onTriggered: button.filesRequested()
        }
    }
}
