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

    PallixMenu {
        id: menu
        objectName: "attachmentMenu"
        y: -implicitHeight - 4
        PallixMenuItem {
            objectName: "photoItem"
            text: qsTr("Pictures")
            symbol: "photo.on.rectangle"
            onTriggered: button.photosRequested()
        }
        PallixMenuItem {
            objectName: "filesItem"
            text: qsTr("Browse Files")
            symbol: "folder"
            onTriggered: button.filesRequested()
        }
    }
}
