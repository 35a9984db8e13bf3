import QtQuick
import Pallix

// A Space's logo in a rounded square, with the product mark while there is none.
Item {
    id: logo
    property string url
    property string name
    property real size: 40
    property AccountStore accounts: Environment.accounts

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("%1 logo").arg(name)

    SpaceLogoModel {
        id: model
        url: logo.url
        accounts: logo.accounts
    }
    PallixImage {
        id: image
        anchors.fill: logo
        radius: logo.size * 0.22
        data: model.imageData
        visible: valid
    }
    Item {
        anchors.fill: parent
        visible: !image.valid
        clip: true
        PallixMark {
            anchors.fill: parent
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: logo.size * 0.22
        color: "transparent"
        border.width: 1
        border.color: Theme.palette.line
        antialiasing: true
    }
}
