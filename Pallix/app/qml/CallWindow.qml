import QtQuick
import Pallix

// The separate window a meeting can move into.
Window {
    id: window
    title: "Call"
    width: 860
    height: 620
    minimumWidth: 520
    minimumHeight: 420
    color: "#0A1210"
    visible: false

    CallWindowContent {
        id: content
        anchors.fill: parent
        calls: Environment.calls
        onCloseRequested: Environment.dismissWindow("pallix-call")
    }
    Shortcut {
        sequence: "Ctrl+W"
        context: Qt.ApplicationShortcut
        enabled: window.active
        onActivated: window.close()
    }
    FocusRing {}
    PopupEscape { window: window }
    // Closed by the user while the call runs: the call goes back to the main window.
    onVisibleChanged: if (!visible) content.model.windowGone()
}
