import QtQuick
import Pallix

// The keyboard focus ring of a window: an outline in the accent colour around the control that Tab
// moved the focus to, drawn above the window's content and its popups.
Rectangle {
    id: ring
    objectName: "focusRing"
    // The window it is declared in.
    readonly property KeyboardFocus tracker: KeyboardFocus { window: ring.Window.window }
    readonly property real outset: 3

    parent: tracker.layer
    z: 2000000
    enabled: false
    visible: tracker.item !== null
    x: tracker.rect.x - outset
    y: tracker.rect.y - outset
    width: tracker.rect.width + 2 * outset
    height: tracker.rect.height + 2 * outset
    radius: tracker.radius + outset
    color: "transparent"
    border.width: 2
    border.color: Theme.palette.action
}
