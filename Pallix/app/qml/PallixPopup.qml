import QtQuick
import QtQuick.Controls

// A popover beside its parent item that stays inside the window: it opens on its preferred side
// (below or above), flips to the other side when only that one has room, and is shifted sideways
// into the window. alignTrailing puts its trailing edge on the parent's.
Popup {
    id: popup
    property bool preferAbove: false
    property bool alignTrailing: false
    property real gap: 6
    // The side it opened on, for tests and for drawing.
    property bool opensAbove: preferAbove

    margins: 8
    padding: 0
    x: alignTrailing && parent ? parent.width - width : 0
    y: !parent ? 0 : opensAbove ? -height - gap : parent.height + gap
    onAboutToShow: place()
    onHeightChanged: if (visible) place()

    function place() {
        const anchor = popup.parent
        const win = anchor ? anchor.Window.window : null
        if (!win)
            return
        const top = anchor.mapToItem(null, 0, 0).y
        const h = popup.height > 0 ? popup.height : popup.implicitHeight
        const roomAbove = top - popup.gap - h >= popup.margins
        const roomBelow = top + anchor.height + popup.gap + h <= win.height - popup.margins
        popup.opensAbove = popup.preferAbove ? (roomAbove || !roomBelow) : (!roomBelow && roomAbove)
    }
}
