import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Pallix

// The main window's content while a Space is signed in: the Space's home with the open room, the
// window-wide sheets, the Spaces overlay and the sign-out confirmation; keeps the window title
// and the launcher badge in step with the unread total.
Item {
    id: content
    property var store: Environment.store
    property var accounts: Environment.accounts
    property bool showSettings: false
    property bool showProfile: false
    property bool showNewChannel: false
    property bool showBrowse: false
    property bool showSpaces: false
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
        onNavigationRequested: {
            content.showSettings = false
            content.showProfile = false
            content.showNewChannel = false
            content.showBrowse = false
            content.showSpaces = false
        }
    }
    Connections {
        target: Environment
        function onOpenSettingsRequested() { content.showSettings = true }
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
        enabled: !content.showSpaces
        Accessible.ignored: content.showSpaces
        layer.enabled: content.showSpaces
        layer.effect: FastBlur { radius: 10 }

        OverviewView {
            id: overview
            anchors.fill: parent
            store: content.store
            accounts: content.accounts
            spaceName: viewModel.spaceName
            onProfileRequested: content.showProfile = true
            onSpacesRequested: content.showSpaces = true
            onBrowseChannelsRequested: content.showBrowse = true
            onNewChannelRequested: content.showNewChannel = true
            onSettingsRequested: content.showSettings = true
            onSignOutRequested: content.confirmSignOut = true
        }
    }

    // The Spaces overlay.
    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: content.showSpaces ? 0.12 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 240; easing.type: Easing.InOutQuad } }
        Accessible.name: "Close Spaces"
        Accessible.role: Accessible.Button
        MouseArea {
            anchors.fill: parent
            onClicked: content.showSpaces = false
        }
    }
    Item {
        id: spacesPanel
        width: Math.min(content.width, 420)
        height: content.height
        x: content.showSpaces ? 0 : -width - 24
        visible: x > -width - 24
        z: 1
        Behavior on x { NumberAnimation { duration: 240; easing.type: Easing.InOutQuad } }
        SoftShadow {
            x: -blur + 5
            y: -blur
            width: spacesPanel.width + 2 * blur
            height: spacesPanel.height + 2 * blur
            blur: 16
            color: Qt.rgba(0, 0, 0, 0.16)
        }
        Rectangle {
            id: spacesBackground
            anchors.fill: parent
            color: Theme.palette.surface
        }
        Column {
            anchors.fill: parent
            anchors.margins: 20
            spacing: 16
            PallixInspectorHeader {
                width: parent.width
                title: "Spaces"
                subtitle: viewModel.spaceName
                onClose: content.showSpaces = false
            }
        }
    }

    ContentViewSheet {
        title: "Settings"
        text: "Settings will appear here."
        visible: content.showSettings
        onClosed: content.showSettings = false
    }
    ContentViewSheet {
        title: "User profile"
        text: "Your profile will appear here."
        visible: content.showProfile
        onClosed: content.showProfile = false
    }
    ContentViewSheet {
        title: "New channel"
        text: "Creating a channel will be possible here."
        visible: content.showNewChannel
        onClosed: content.showNewChannel = false
    }
    ContentViewSheet {
        title: "Browse rooms"
        text: "The Space's channel directory will appear here."
        visible: content.showBrowse
        onClosed: content.showBrowse = false
    }

    PallixDialog {
        id: signOutDialog
        objectName: "signOutDialog"
        visible: content.confirmSignOut
        title: viewModel.signOutTitle
        message: "This device forgets the session for this Space. Other Spaces stay signed in."
        actionText: "Sign out"
        destructive: true
        onClosed: content.confirmSignOut = false
        onActionTriggered: viewModel.signOut()
    }

    // Esc closes the Spaces drawer, as a click beside it does.
    Shortcut {
        sequence: "Escape"
        enabled: content.showSpaces
        onActivated: content.showSpaces = false
    }
}
