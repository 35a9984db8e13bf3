import QtQuick
import QtQuick.Controls
import Pallix

// The Spaces panel over the main content: a dimmed backdrop that closes it, and the panel sliding
// in from the leading edge. The panel is made anew each time it opens. It lives above the main
// content, not in it, so it stays on screen while a switch replaces the content underneath.
Item {
    id: overlay
    objectName: "spacesOverlay"
    property bool shown: false
    readonly property alias panelLoader: panelLoader
    // How far the panel is in, from 0 (away) to 1 (open). The slide and the dimming follow it, so
    // a change of width while it is away moves nothing and makes no panel.
    property real openness: shown ? 1 : 0
    Behavior on openness { NumberAnimation { duration: 240; easing.type: Easing.InOutQuad } }
    readonly property bool visibleOnScreen: openness > 0

    visible: overlay.shown || overlay.visibleOnScreen

    Rectangle {
        id: backdrop
        objectName: "spacesBackdrop"
        anchors.fill: parent
        color: "black"
        opacity: 0.12 * overlay.openness
        Accessible.name: "Close Spaces"
        Accessible.role: Accessible.Button
        MouseArea {
            anchors.fill: parent
            enabled: overlay.shown
            onClicked: overlay.shown = false
        }
    }

    Item {
        id: panelBox
        width: Math.min(overlay.width, 420)
        height: overlay.height
        x: (-width - 24) * (1 - overlay.openness)
        SoftShadow {
            x: -blur + 5
            y: -blur
            width: panelBox.width + 2 * blur
            height: panelBox.height + 2 * blur
            blur: 16
            color: Qt.rgba(0, 0, 0, 0.16)
        }
        Loader {
            id: panelLoader
            anchors.fill: parent
            active: overlay.shown || overlay.visibleOnScreen
            // By name: the panel's views load when it first opens.
            source: "SpacesPanelView.qml"
        }
        Connections {
            target: panelLoader.item
            ignoreUnknownSignals: true
            function onClose() { overlay.shown = false }
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: overlay.shown
        onActivated: overlay.shown = false
    }
}
