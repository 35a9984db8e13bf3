import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The signed-in home of the active Space: the sidebar column beside the open room or one of the
// dashboard's pages, with the search and new-conversation sheets. Hands the window's own panels
// and sheets back through its six requests.
Item {
    id: overview
    objectName: "overview"
    property var store: Environment.store
    property var accounts: Environment.accounts
    readonly property alias dashboard: dashboard
    readonly property alias roomLoader: roomLoader
    readonly property alias sidebar: sidebar
    property string spaceName
    signal profileRequested()
    signal spacesRequested()
    signal browseChannelsRequested()
    signal newChannelRequested()
    signal settingsRequested()
    signal signOutRequested()

    SpaceDashboard {
        id: dashboard
        store: overview.store
        accounts: overview.accounts
        active: overview.visible
        viewportSize: Qt.size(overview.width, overview.height)
    }
    Shortcut {
        sequence: "Ctrl+K"
        onActivated: dashboard.showSearch = true
    }
    Shortcut {
        sequence: "Ctrl+N"
        onActivated: dashboard.showNewMenu = !dashboard.showNewMenu
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.palette.canvas
    }

    HomeSidebarColumn {
        id: sidebar
        width: 244
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        dashboard: overview.dashboard
        onSpacesRequested: overview.spacesRequested()
        onProfileRequested: overview.profileRequested()
        onSettingsRequested: overview.settingsRequested()
        onSignOutRequested: overview.signOutRequested()
        onNewChannelRequested: overview.newChannelRequested()
        onBrowseChannelsRequested: overview.browseChannelsRequested()
    }
    Rectangle {
        id: divider
        anchors.left: sidebar.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: Theme.palette.line
    }

    Loader {
        id: roomLoader
        anchors.left: divider.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        // Every room starts with fresh screen state; the pages come back when none is open.
        property string roomID: dashboard.openRoomID
        onRoomIDChanged: reload()
        Component.onCompleted: reload()
        function reload() {
            sourceComponent = undefined
            sourceComponent = roomID.length > 0 ? roomComponent : pagesComponent
        }
    }

    Component {
        id: roomComponent
        RoomView {
            store: overview.store
            roomID: roomLoader.roomID
            spaceName: overview.spaceName
        }
    }
    Component {
        id: pagesComponent
        Loader {
            readonly property string destination: overview.dashboard.destination
            sourceComponent: destination === "home" ? homePage
                           : destination === "channels" || destination === "directs" ? directoryPage
                           : feedPage
        }
    }
    Component {
        id: homePage
        HomePage { dashboard: overview.dashboard }
    }
    Component {
        id: directoryPage
        DirectoryPage {
            dashboard: overview.dashboard
            isRooms: overview.dashboard.destination === "channels"
            onBrowseRooms: overview.browseChannelsRequested()
            onNewRoom: overview.newChannelRequested()
        }
    }
    Component {
        id: feedPage
        FeedPage {
            tab: overview.dashboard.destination === "activity" ? "Activity"
               : overview.dashboard.destination === "saved" ? "Saved" : "Files"
        }
    }

    HomeSheet {
        id: searchSheet
        objectName: "searchSheet"
        width: 620
        height: 620
        visible: dashboard.showSearch
        onClosed: dashboard.showSearch = false
        // A new screen for every presentation: it starts with an empty query.
        contentItem: Loader {
            active: searchSheet.visible
            sourceComponent: SearchView {
                store: overview.store
                onDismiss: searchSheet.close()
            }
        }
    }
    HomeSheet {
        id: newDirectSheet
        objectName: "newDirectSheet"
        width: 520
        height: 620
        visible: dashboard.showNewDirect
        // No dismissal by Escape or a click outside while a conversation is being opened.
        closePolicy: newDirectContent.item && newDirectContent.item.people.opening
                     ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: dashboard.showNewDirect = false
        // A new sheet for every presentation: it starts with an empty query.
        contentItem: Loader {
            id: newDirectContent
            active: newDirectSheet.visible
            sourceComponent: NewDirectConversationView {
                store: overview.store
                accounts: overview.accounts
                onDismiss: newDirectSheet.close()
            }
        }
    }
}
