import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Pallix

// The Activity, Saved and Files pages around their feed: the feed loads while the page shows, and
// a downloaded file is offered in a save dialog, or its failure in an alert.
Item {
    id: page
    objectName: "feedPage"
    required property string tab
    property PallixStore store: Environment.store
    property AccountStore accounts: Environment.accounts
    readonly property alias feed: feed
    readonly property alias saveDialog: saveDialog
    Accessible.name: tab

    OverviewFeed {
        id: feed
        tab: page.tab
        store: page.store
        accounts: page.accounts
        active: page.visible
    }

    ViewLoader {
        id: content
        anchors.fill: parent
        feed: page.feed
        sourceComponent: page.tab === "Activity" ? activityPage : page.tab === "Saved" ? savedPage : filesPage
    }
    Component {
        id: activityPage
        ActivityPage { feed: (parent as ViewLoader).feed }
    }
    Component {
        id: savedPage
        SavedPage { feed: (parent as ViewLoader).feed }
    }
    Component {
        id: filesPage
        FilesPage { feed: (parent as ViewLoader).feed }
    }

    PallixFileDialog {
        id: saveDialog
        title: "Save file"
        fileMode: FileDialog.SaveFile
        currentFolder: StandardFolders.downloads
        selectedFile: currentFolder + "/" + encodeURIComponent(feed.downloadName)
        onAccepted: feed.saveDownload(selectedFile)
        onRejected: feed.discardDownload()
    }
    Connections {
        target: feed
        function onDownloadChanged() {
            if (feed.showDownloadPicker && !saveDialog.visible)
                saveDialog.open()
        }
    }
    PallixDialog {
        objectName: "downloadFailed"
        title: "Download failed"
        message: feed.downloadError
        visible: feed.downloadError.length > 0
        onClosed: feed.dismissDownloadError()
    }
}
