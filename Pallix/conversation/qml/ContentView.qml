pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Pallix

// The main window's content while a Space is signed in: the Space's home with the open room, the
// window-wide sheets and the sign-out confirmation; keeps the window title
// and the launcher badge in step with the unread total.
Item {
    id: content
    property PallixStore store: Environment.store
    property AccountStore accounts: Environment.accounts
    property bool showSettings: false
    property bool showProfile: false
    property bool showNewChannel: false
    property bool showBrowse: false
    // Asks the window for the Spaces panel, which lives above this content.
    signal spacesRequested()
    property bool confirmSignOut: false
    readonly property alias viewModel: viewModel
    readonly property Loader roomLoader: overview.roomLoader
    readonly property alias overview: overview

    implicitWidth: 820
    implicitHeight: 560

    ContentViewModel {
        id: viewModel
        store: content.store
        accounts: content.accounts
        push: Environment.push
        onNavigationRequested: {
            content.showSettings = false
            content.showProfile = false
            content.showNewChannel = false
            content.showBrowse = false
        }
    }
    Connections {
        target: Environment
        function onOpenSettingsRequested() { content.showSettings = true }
        function onCloseSettingsRequested() {
            const sheet = settingsPresenter.object as HomeSheet
            if (sheet)
                sheet.close()
        }
    }
    Binding {
        target: content.Window.window
        when: content.Window.window !== null
        property: "title"
        value: viewModel.windowTitle
    }
    // The window cannot be made smaller than the content needs.
    Binding {
        target: content.Window.window
        when: content.Window.window !== null
        property: "minimumWidth"
        value: 820
    }
    Binding {
        target: content.Window.window
        when: content.Window.window !== null
        property: "minimumHeight"
        value: 560
    }

    Item {
        id: home
        anchors.fill: parent

        OverviewView {
            id: overview
            anchors.fill: parent
            store: content.store
            accounts: content.accounts
            spaceName: viewModel.spaceName
            onProfileRequested: content.showProfile = true
            onSpacesRequested: content.spacesRequested()
            onBrowseChannelsRequested: content.showBrowse = true
            onNewChannelRequested: content.showNewChannel = true
            onSettingsRequested: content.showSettings = true
            onSignOutRequested: content.confirmSignOut = true
        }
    }

    // The sheets and the sign-out confirmation are made as they open and go as they close.
    Instantiator {
        id: settingsPresenter
        active: content.showSettings
        delegate: HomeSheet {
            id: settingsSheet
            objectName: "settingsPresentation"
            parent: content.Overlay.overlay
            width: 580
            height: 560
            onClosed: content.showSettings = false
            Component.onCompleted: open()
            // A new window state for every opening: it starts on General. The views of the sheets
            // are loaded by name, so that their types load when a sheet first opens.
            contentItem: NamedViewLoader {
                active: settingsSheet.visible
                view: "SettingsView.qml"
                values: ({ accounts: content.accounts, store: content.store })
                onDismissed: settingsSheet.close()
            }
        }
    }
    Instantiator {
        active: content.showProfile
        delegate: ProfileSheet {
            parent: content.Overlay.overlay
            onClosed: content.showProfile = false
            Component.onCompleted: open()
        }
    }
    Instantiator {
        active: content.showNewChannel
        delegate: HomeSheet {
            id: newRoomSheet
            objectName: "newRoomPresentation"
            parent: content.Overlay.overlay
            width: 460
            height: 520
            onClosed: content.showNewChannel = false
            Component.onCompleted: open()
            // A new form for every presentation.
            contentItem: NamedViewLoader {
                active: newRoomSheet.visible
                view: "NewRoomSheet.qml"
                values: ({ store: content.store })
                onDismissed: newRoomSheet.close()
            }
        }
    }
    Instantiator {
        active: content.showBrowse
        delegate: HomeSheet {
            id: directorySheet
            objectName: "channelDirectoryPresentation"
            parent: content.Overlay.overlay
            width: 540
            height: 600
            onClosed: content.showBrowse = false
            Component.onCompleted: open()
            contentItem: NamedViewLoader {
                active: directorySheet.visible
                view: "ChannelDirectoryView.qml"
                values: ({ store: content.store, accounts: content.accounts })
                onDismissed: directorySheet.close()
            }
        }
    }

    Instantiator {
        active: content.confirmSignOut
        delegate: PallixDialog {
            id: signOutDialog
            objectName: "signOutDialog"
            parent: content.Overlay.overlay
            title: viewModel.signOutTitle
            message: "This device forgets the session for this Space. Other Spaces stay signed in."
            actionText: "Sign out"
            destructive: true
            onClosed: content.confirmSignOut = false
            onActionTriggered: viewModel.signOut()
            Component.onCompleted: open()
        }
    }
}
