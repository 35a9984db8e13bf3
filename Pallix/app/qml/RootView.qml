import QtQuick
import Pallix
import QtQuick.Controls

// The main window's content: splash while restoring, the sign-in screen, the forced two-factor
// enrolment, or the main content of the active Space, with the store's error alert on top.
Item {
    id: root
    readonly property var model: Environment.root

    PallixPageBackground { anchors.fill: parent }

    Loader {
        id: content
        anchors.fill: parent
        // A new account gets a new main content.
        property string key: root.model.content + ":" + root.model.contentKey
        onKeyChanged: reload()
        function reload() {
            sourceComponent = undefined
            sourceComponent = root.model.content === "splash" ? splash
                            : root.model.content === "signIn" ? signIn
                            : root.model.content === "enrollment" ? enrollment : mainContent
        }
        Component.onCompleted: reload()
    }

    Component { id: splash; PallixSplashView {} }
    Component { id: signIn; LoginView {} }
    Component {
        id: enrollment
        PallixEmptyState {
            title: "Two-factor authentication required"
            subtitle: "This Space asks every member to turn on two-factor authentication."
            symbol: "lock.shield"
        }
    }
    Component { id: mainContent; ContentView {} }

    Dialog {
        id: alert
        anchors.centerIn: parent
        modal: true
        title: "Something went wrong"
        standardButtons: Dialog.Ok
        visible: Environment.store.lastError.length > 0
        Label {
            text: Environment.store.lastError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: Math.min(360, root.width - 80)
        }
        onClosed: Environment.store.lastError = ""
    }
}
