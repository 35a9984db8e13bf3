import QtQuick
import QtQuick.Controls
import Pallix

// The dashboard's menus: a raised, outlined panel.
Menu {
    id: menu
    padding: 6
    background: Rectangle {
        implicitWidth: 220
        radius: 10
        color: Theme.palette.surface
        border.width: 1
        border.color: Theme.palette.line
    }
}
