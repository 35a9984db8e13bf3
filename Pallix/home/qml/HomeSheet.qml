import QtQuick
import QtQuick.Controls
import Pallix

// A sheet over the dashboard, centred in the window, closed by Escape or a click outside it.
Popup {
    id: sheet
    anchors.centerIn: Overlay.overlay
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.22) }
    background: Rectangle {
        radius: 16
        color: Theme.palette.surface
        border.width: 1
        border.color: Theme.palette.line
    }
}
