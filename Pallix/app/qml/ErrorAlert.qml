pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Pallix

// The store's error alert over the window, made while there is an error to show.
Item {
    id: host

    Instantiator {
        active: Environment.store.lastError.length > 0
        delegate: PallixDialog {
            objectName: "errorAlert"
            parent: host.Overlay.overlay
            title: "Something went wrong"
            message: Environment.store.lastError
            Component.onCompleted: open()
            onClosed: Environment.store.lastError = ""
        }
    }
}
