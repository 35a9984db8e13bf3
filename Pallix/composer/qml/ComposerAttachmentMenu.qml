import QtQuick
import QtQuick.Controls
import Pallix

// The "+" beside the editor: pictures or any files.
PallixIconButton {
    id: button
    property int size: 30
    signal photosRequested()
    signal filesRequested()

    boxSize: size
    focusPolicy: Qt.NoFocus
    symbol: "plus"
    symbolSize: 20
    symbolWeight: Font.Medium
    tint: Theme.palette.secondaryText
    help: qsTr("Add photo or file")
    showsHelp: false
    // Made when it first opens, not with every composer.
    property Menu menu: null
    onClicked: {
        if (!button.menu)
            button.menu = menuComponent.createObject(button, { owner: button })
        button.menu.open()
    }

    Component {
        id: menuComponent
        PallixMenu {
            id: menu
            objectName: "attachmentMenu"
            required property ComposerAttachmentMenu owner
            y: -implicitHeight - 4
            PallixMenuItem {
                objectName: "photoItem"
                text: qsTr("Pictures")
                symbol: "photo.on.rectangle"
                onTriggered: menu.owner.photosRequested()
            }
            PallixMenuItem {
                objectName: "filesItem"
                text: qsTr("Browse Files")
                symbol: "folder"
                onTriggered: menu.owner.filesRequested()
            }
        }
    }
}
