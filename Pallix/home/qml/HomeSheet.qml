import QtQuick
import QtQuick.Controls
import Pallix

// A sheet over the dashboard, centred in the window, closed by Escape or a click outside it.
PallixSheet {
    id: sheet
    anchors.centerIn: Overlay.overlay
    // The keyboard stays with the window, whose shortcuts (Ctrl+W) reach past the sheet.
    focus: false
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    cornerRadius: 16
}
