import QtQuick
import QtQuick.Controls
import Pallix

// The profile sheet over the main window: a new editor for every showing, which cannot be dismissed
// while it saves or prepares a photo.
PallixSheet {
    id: sheet
    objectName: "profilePresentation"
    // The shown editor, reached from here: a view made by the loader cannot see this sheet.
    readonly property var profile: profileLoader.item
    // The shown editor saves or prepares a photo.
    readonly property bool busy: sheet.profile !== null && sheet.profile.editor.busy

    anchors.centerIn: Overlay.overlay
    // The keyboard stays with the window, whose shortcuts (Ctrl+W) reach past the sheet.
    focus: false
    width: 540
    height: Overlay.overlay ? Math.min(660, Overlay.overlay.height - 24) : 660
    closePolicy: sheet.busy ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    cornerRadius: 16
    cardColor: Theme.palette.page
    contentItem: Loader {
        id: profileLoader
        active: sheet.visible
        // Loaded by name: its types load when the sheet first opens.
        source: "ProfileView.qml"
    }
    Connections {
        target: sheet.profile
        function onDismiss() { sheet.close() }
    }
}
