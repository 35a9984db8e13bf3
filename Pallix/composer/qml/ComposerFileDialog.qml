import QtQuick
import QtQuick.Dialogs
import Pallix

// One of the composer's file dialogs: the file browser, or with `photos` the photo picker. The
// composer makes each by the name of this file when it is first asked for, so the dialogs' module
// loads then and not with every room. Opens as it is made and whenever it is asked for again.
PallixFileDialog {
    id: picker
    required property ComposerAttachments attachments
    required property bool photos

    title: photos ? qsTr("Pictures") : qsTr("Browse Files")
    fileMode: FileDialog.OpenFiles
    currentFolder: photos ? StandardFolders.pictures : StandardFolders.home
    onAccepted: {
        if (photos) {
            attachments.showPhotoPicker = false
            attachments.addPickedPhotos(selectedFiles)
        } else {
            attachments.showFileImporter = false
            attachments.handleFileImport(selectedFiles)
        }
    }
    onRejected: {
        if (photos)
            attachments.showPhotoPicker = false
        else
            attachments.showFileImporter = false
    }

    function follow() {
        const wanted = picker.photos ? picker.attachments.showPhotoPicker : picker.attachments.showFileImporter
        if (wanted && !picker.visible)
            picker.open()
    }
    Component.onCompleted: {
        // The browser keeps the dialog's own "all files" filter.
        if (photos)
            nameFilters = [qsTr("Images") + " (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.tif *.tiff *.heic *.heif *.avif)"]
        follow()
    }
    Connections {
        target: picker.attachments
        function onPickersChanged() { picker.follow() }
    }
}
