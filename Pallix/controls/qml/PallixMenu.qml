import QtQuick
import QtQuick.Controls
import Pallix.Controls

// A menu in the app's look: a rounded surface card with a hairline border, in either appearance.
Menu {
    id: menu
    padding: 5
    margins: 8
    overlap: 0
    delegate: PallixMenuItem {}
    background: Rectangle {
        implicitWidth: 220
        radius: 10
        color: Theme.palette.surface
        border.width: 1
        border.color: Theme.palette.line
        // A soft edge under the card, drawn without an effect.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 3
            anchors.bottomMargin: -3
            radius: parent.radius
            color: Theme.dark ? Qt.rgba(0, 0, 0, 0.35) : Qt.rgba(0.078, 0.227, 0.353, 0.10)
        }
    }
}
