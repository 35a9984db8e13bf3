import QtQuick
import QtQuick.Controls
import QtQml.Models
import Pallix

// The camera chooser: the session's cameras with a checkmark on the one in use. With iconOnly a
// chevron; otherwise the camera's name beside a camera symbol.
AbstractButton {
    id: menuButton
    // Maps of id, name and checked, in the session's order.
    property var cameras: []
    property string title: "Camera"
    property bool iconOnly: false
    signal cameraChosen(string id)

    implicitWidth: iconOnly ? 26 : label.implicitWidth + 8
    implicitHeight: iconOnly ? 44 : 28
    hoverEnabled: true
    Accessible.name: "Camera"
    Accessible.role: Accessible.ButtonMenu
    onClicked: menu.popup(0, height)

    Row {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Symbol {
            visible: !menuButton.iconOnly
            anchors.verticalCenter: parent.verticalCenter
            name: "camera"
            size: 16
            color: Qt.rgba(1, 1, 1, 0.82)
        }
        Text {
            visible: !menuButton.iconOnly
            anchors.verticalCenter: parent.verticalCenter
            text: menuButton.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.subheadlineSize
            color: Qt.rgba(1, 1, 1, menuButton.hovered ? 0.95 : 0.82)
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: menuButton.iconOnly ? "chevron.up" : "chevron.down"
            size: menuButton.iconOnly ? 14 : 14
            color: Qt.rgba(1, 1, 1, 0.82)
        }
    }

    PallixMenu {
        id: menu
    }
    Instantiator {
        model: menuButton.cameras
        delegate: PallixMenuItem {
            required property var modelData
            readonly property string cameraID: modelData.id
            text: modelData.name
            symbol: modelData.checked ? "checkmark" : ""
        }
        onObjectAdded: (index, object) => {
            menu.insertItem(index, object)
            object.triggered.connect(() => menuButton.cameraChosen(object.cameraID))
        }
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
