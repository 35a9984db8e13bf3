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
    property PallixStore store: Environment.store
    property AccountStore accounts: Environment.accounts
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
        // A link or notification being followed opens a room: the page it leaves is not loaded.
        active: overview.visible && !(Environment.root && Environment.root.leadsSomewhere)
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

    ViewLoader {
        id: roomLoader
        store: overview.store
        dashboard: overview.dashboard
        spaceName: overview.spaceName
        onRequested: action => {
            if (action === "browseChannels")
                overview.browseChannelsRequested()
            else if (action === "newChannel")
                overview.newChannelRequested()
        }
        anchors.left: divider.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        // Every room starts with fresh screen state; the pages come back when none is open.
        roomID: overview.dashboard.openRoomID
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
            readonly property ViewLoader host: parent as ViewLoader
            store: host.store
            roomID: host.roomID
            spaceName: host.spaceName
        }
    }
    Component {
        id: pagesComponent
        ViewLoader {
            id: pages
            readonly property ViewLoader host: parent as ViewLoader
            readonly property string destination: pages.dashboard.destination
            dashboard: pages.host.dashboard
            onRequested: action => pages.host.requested(action)
            sourceComponent: pages.destination === "home" ? homePage
                           : pages.destination === "channels" || pages.destination === "directs" ? directoryPage
                           : feedPage
            // The pages, made inside this loader so that it can name them.
            Component {
                id: homePage
                HomePage { dashboard: (parent as ViewLoader).dashboard }
            }
            Component {
                id: directoryPage
                DirectoryPage {
                    readonly property ViewLoader host: parent as ViewLoader
                    dashboard: host.dashboard
                    isRooms: host.dashboard.destination === "channels"
                    onBrowseRooms: host.requested("browseChannels")
                    onNewRoom: host.requested("newChannel")
                }
            }
            Component {
                id: feedPage
                // The feeds load by name: their views load when a feed first shows.
                NamedViewLoader {
                    id: feed
                    readonly property ViewLoader host: parent as ViewLoader
                    readonly property string tab: feed.host.dashboard.destination === "activity" ? "Activity"
                                                : feed.host.dashboard.destination === "saved" ? "Saved"
                                                : feed.host.dashboard.destination === "files" ? "Files" : ""
                    view: "FeedPage.qml"
                    values: ({ tab: feed.tab })
                    // Another feed entry is another page: a new feed with its own first page, cursor
                    // and filters, never the rows of the feed shown before it.
                    onTabChanged: {
                        if (feed.tab.length > 0)
                            feed.setSource(feed.view, { tab: feed.tab })
                    }
                }
            }
        }
    }

    // The sheets are made the first time they open, then kept.
    function makeSheets() {
        if (dashboard.showSearch && !overview.searchSheet)
            overview.searchSheet = searchSheetComponent.createObject(overview, { dashboard: dashboard, store: overview.store })
        if (dashboard.showNewDirect && !overview.newDirectSheet)
            overview.newDirectSheet = newDirectSheetComponent.createObject(overview, { dashboard: dashboard, store: overview.store, accounts: overview.accounts })
    }
    property HomeSheet searchSheet: null
    property HomeSheet newDirectSheet: null
    Component.onCompleted: makeSheets()
    Connections {
        target: dashboard
        function onShowSearchChanged() { overview.makeSheets() }
        function onShowNewDirectChanged() { overview.makeSheets() }
    }

    Component {
        id: searchSheetComponent
        HomeSheet {
            id: searchSheet
            objectName: "searchSheet"
            required property SpaceDashboard dashboard
            required property PallixStore store
            width: 620
            height: 620
            visible: searchSheet.dashboard.showSearch
            onClosed: searchSheet.dashboard.showSearch = false
            // A new screen for every presentation: it starts with an empty query. The sheets' views
            // load by name when they first open.
            contentItem: NamedViewLoader {
                active: searchSheet.visible
                view: "SearchView.qml"
                values: ({ store: searchSheet.store })
                onDismissed: searchSheet.close()
            }
        }
    }
    Component {
        id: newDirectSheetComponent
        HomeSheet {
            id: newDirectSheet
            objectName: "newDirectSheet"
            required property SpaceDashboard dashboard
            required property PallixStore store
            required property AccountStore accounts
            width: 520
            height: 620
            visible: newDirectSheet.dashboard.showNewDirect
            // No dismissal by Escape or a click outside while a conversation is being opened.
            readonly property var view: newDirectContent.item
            closePolicy: view && view.people.opening ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
            onClosed: newDirectSheet.dashboard.showNewDirect = false
            // A new sheet for every presentation: it starts with an empty query.
            contentItem: NamedViewLoader {
                id: newDirectContent
                active: newDirectSheet.visible
                view: "NewDirectConversationView.qml"
                values: ({ store: newDirectSheet.store, accounts: newDirectSheet.accounts })
                onDismissed: newDirectSheet.close()
            }
        }
    }
}
