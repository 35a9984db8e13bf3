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
    readonly property bool visibleOnScreen: panelBox.x > -panelBox.width - 24

    visible: overlay.shown || overlay.visibleOnScreen || backdrop.opacity > 0

    Rectangle {
        id: backdrop
        objectName: "spacesBackdrop"
        anchors.fill: parent
        color: "black"
        opacity: overlay.shown ? 0.12 : 0
        Behavior on opacity { NumberAnimation { duration: 240; easing.type: Easing.InOutQuad } }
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
        x: overlay.shown ? 0 : -width - 24
        Behavior on x { NumberAnimation { duration: 240; easing.type: Easing.InOutQuad } }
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
            sourceComponent: SpacesPanelView {}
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
