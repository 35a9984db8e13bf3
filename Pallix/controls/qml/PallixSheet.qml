import QtQuick
import QtQuick.Controls
import Pallix.Controls

// A modal card over the window: one dimming behind every sheet and dialog, a rounded outlined card
// in the colour its content sits on. Without a title or buttons it is a plain popup.
Dialog {
    id: sheet
    property color cardColor: Theme.palette.surface
    property real cornerRadius: 14

    modal: true
    padding: 0
    background: Rectangle {
        radius: sheet.cornerRadius
        color: sheet.cardColor
        border.width: 1
        border.color: Theme.palette.line
    }
    Overlay.modal: Rectangle {
        color: Theme.dark ? Qt.rgba(0, 0, 0, 0.55) : Qt.rgba(0.027, 0.067, 0.122, 0.32)
    }
}
