import QtQuick
import QtQuick.Dialogs
import Pallix

// The app's file dialog: the desktop's own through its portal, or else Qt's own dialog, which gets
// a Save button for saving (it says Open for every mode), the app's colours and room for its
// filters.
FileDialog {
    id: dialog
    acceptLabel: fileMode === FileDialog.SaveFile ? qsTr("Save") : ""
    readonly property FileDialogLook look: FileDialogLook {}
    onVisibleChanged: if (visible) look.dress(parentWindow)
}
