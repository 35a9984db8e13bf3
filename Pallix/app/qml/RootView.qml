import QtQuick
import Pallix

// The main window's content: splash while restoring, the sign-in screen, the forced two-factor
// enrolment, or the main content of the active Space, with the store's error alert on top.
Item {
    id: root
    readonly property var model: Environment.root

    PallixPageBackground { anchors.fill: parent }

    Loader {
        id: content
        anchors.fill: parent
        // Under the Spaces panel the content is blurred and out of reach.
        enabled: !spaces.shown
        Accessible.ignored: spaces.shown
        layer.enabled: spaces.shown
        layer.effect: ContentBlur { radius: 10 }
        // A new account gets a new main content (and enrolment). The splash and the sign-in screen
        // stay as they are while an account signs in: made again, they would only be thrown away.
        readonly property bool perAccount: root.model.content === "main" || root.model.content === "enrollment"
        property string key: root.model.content + (perAccount ? ":" + root.model.contentKey : "")
        // The key the shown view was made for: the key settles while the view is made, and the
        // same view is not made twice for it.
        property string madeFor
        onKeyChanged: reload()
        function reload() {
            if (madeFor === key)
                return
            madeFor = key
            sourceComponent = undefined
            sourceComponent = root.model.content === "splash" ? splash
                            : root.model.content === "signIn" ? signIn
                            : root.model.content === "enrollment" ? enrollment : mainContent
        }
        Component.onCompleted: reload()
    }

    Component { id: splash; PallixSplashView {} }
    Component { id: signIn; LoginView {} }
    Component { id: enrollment; MfaEnrollmentView {} }
    Component { id: mainContent; ContentView {} }

    Connections {
        target: content.item
        ignoreUnknownSignals: true
        function onSpacesRequested() { spaces.shown = true }
    }
    // A store navigation (a linked message, an unread room) closes the panel like the sheets.
    Connections {
        target: Environment.store
        function onNavigationRequestIDChanged() { spaces.shown = false }
    }
    // The panel goes with the main content: the sign-in screen (the last Space removed, another
    // being added) has none.
    Connections {
        target: root.model
        function onContentChanged() {
            if (root.model.content !== "main")
                spaces.shown = false
        }
    }
    SpacesOverlay {
        id: spaces
        anchors.fill: parent
    }

    // Meetings over the content: incoming calls, the pill and the meeting sheet.
    CallOverlayView {
        anchors.fill: parent
        calls: Environment.calls
        onWindowRequested: identifier => Environment.openWindow(identifier)
    }

    ErrorAlert {
        anchors.fill: parent
    }
}
