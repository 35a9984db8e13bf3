import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The dashboard's left column: the Space header, search and new-conversation buttons, the page and
// room list, and the profile menu at the foot.
Rectangle {
    id: column
    required property SpaceDashboard dashboard
    signal spacesRequested()
    signal profileRequested()
    signal settingsRequested()
    signal signOutRequested()
    signal newChannelRequested()
    signal browseChannelsRequested()
    readonly property alias list: list
    // The new-conversation popover, made when it first opens and kept.
    property Popup newMenu: null
    property Menu accountMenu: null

    color: Theme.palette.canvas
    Accessible.name: "home.sidebar"
    objectName: "home.sidebar"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AbstractButton {
            id: header
            Layout.fillWidth: true
            padding: 14
            hoverEnabled: true
            Accessible.name: "Switch Space"
            Accessible.role: Accessible.Button
            onClicked: column.spacesRequested()
            background: Rectangle {
                anchors.fill: parent
                anchors.margins: 6
                radius: 10
                color: header.hovered ? Qt.alpha(Theme.palette.selection, 0.5) : "transparent"
            }
            contentItem: RowLayout {
                spacing: 10
                PallixMark {
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                }
                ColumnLayout {
                    spacing: 3
                    Layout.fillWidth: true
                    Text {
                        text: column.dashboard.spaceName
                        textFormat: Text.PlainText
                        font.family: Theme.displayFont
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: Theme.palette.text
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    Text {
                        text: column.dashboard.spaceAddress
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.palette.secondaryText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                }
                Symbol {
                    name: "chevron.down"
                    size: 16
                    font.weight: Font.DemiBold
                    color: Theme.palette.text
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 10
            spacing: 8

            AbstractButton {
                id: searchButton
                objectName: "home.search"
                Layout.fillWidth: true
                implicitHeight: 34
                hoverEnabled: true
                leftPadding: 10
                rightPadding: 10
                Accessible.name: "Search"
                Accessible.role: Accessible.Button
                onClicked: column.dashboard.showSearch = true
                background: PallixOutline {
                    color: searchButton.hovered ? Qt.tint(Theme.palette.surface, Qt.alpha(Theme.palette.action, 0.04))
                                                : Theme.palette.surface
                }
                contentItem: RowLayout {
                    spacing: 5
                    Symbol {
                        name: "magnifyingglass"
                        size: 15
                        color: Theme.palette.text
                    }
                    Text {
                        text: "Search"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Theme.palette.text
                        Layout.fillWidth: true
                    }
                    Text {
                        text: "Ctrl+K"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: Theme.palette.mutedText
                    }
                }
            }
            PallixIconButton {
                id: newButton
                objectName: "home.new"
                outlined: true
                boxSize: 34
                symbol: "plus"
                symbolSize: 18
                symbolWeight: Font.Medium
                tint: Theme.palette.text
                help: "New conversation"
                showsHelp: false
                // Stays pressed while its menu is open.
                down: pressed || column.dashboard.showNewMenu
                onClicked: column.dashboard.showNewMenu = !column.dashboard.showNewMenu
            }
        }

        DashboardListView {
            id: list
            objectName: "sidebarList"
            dashboard: column.dashboard
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 2
            leftMargin: 12
            rightMargin: 12
            bottomMargin: 12
            model: column.dashboard.sidebarModel
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: HomeSidebarEntry {
                dashboard: (ListView.view as DashboardListView).dashboard
                width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            }
        }

        AbstractButton {
            id: profile
            objectName: "home.profile"
            Layout.fillWidth: true
            padding: 12
            hoverEnabled: true
            Accessible.name: "Profile menu"
            Accessible.role: Accessible.ButtonMenu
            onClicked: {
                if (!column.accountMenu)
                    column.accountMenu = accountMenuComponent.createObject(profile, { sidebar: column })
                column.accountMenu.popup(profile, 8, -column.accountMenu.implicitHeight - 4)
            }
            background: Item {
                Rectangle {
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    height: 1
                    color: Theme.palette.line
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 5
                    radius: 10
                    color: profile.hovered || (column.accountMenu && column.accountMenu.visible) ? Qt.alpha(Theme.palette.selection, 0.5) : "transparent"
                }
            }
            contentItem: RowLayout {
                spacing: 10
                AvatarView {
                    user: column.dashboard.profileUser
                    fallbackName: column.dashboard.profileFallbackName
                    size: 30
                    presence: column.dashboard.socketPresence
                    presenceRing: Theme.palette.canvas
                }
                ColumnLayout {
                    spacing: 3
                    Layout.fillWidth: true
                    Text {
                        text: column.dashboard.profileName
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.palette.text
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                    Text {
                        text: column.dashboard.profileHandle
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Theme.palette.secondaryText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.fillWidth: true
                    }
                }
                Symbol {
                    name: "ellipsis"
                    size: 18
                    color: Theme.palette.secondaryText
                }
            }

            // Made when it first opens, not with every sidebar.
            Component {
                id: accountMenuComponent
                PallixMenu {
                    id: accountMenu
                    objectName: "accountMenu"
                    required property HomeSidebarColumn sidebar
                    PallixMenuItem {
                        text: qsTr("User profile")
                        symbol: "person.crop.circle"
                        onTriggered: accountMenu.sidebar.profileRequested()
                    }
                    PallixMenuItem {
                        text: qsTr("Settings")
                        symbol: "gearshape"
                        onTriggered: accountMenu.sidebar.settingsRequested()
                    }
                    PallixMenuSeparator {}
                    PallixMenuItem {
                        objectName: "signOutItem"
                        text: qsTr("Sign out")
                        symbol: "rectangle.portrait.and.arrow.right"
                        destructive: true
                        enabled: accountMenu.sidebar.dashboard.canSignOut
                        onTriggered: accountMenu.sidebar.signOutRequested()
                    }
                    PallixMenuSeparator {}
                    PallixMenuItem {
                        objectName: "quitItem"
                        text: qsTr("Quit")
                        symbol: "power"
                        onTriggered: Qt.quit()
                    }
                }
            }
        }
    }

    Component {
        id: newMenuComponent
        Popup {
            id: newMenu
            required property HomeSidebarColumn sidebar
            required property Item button
            objectName: "newConversationMenu"
            y: newMenu.button.height + 6
            x: newMenu.button.width - width
            width: 220
            padding: 8
            visible: newMenu.sidebar.dashboard.showNewMenu
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
            onClosed: newMenu.sidebar.dashboard.showNewMenu = false
            background: Rectangle {
                radius: 12
                color: Theme.palette.surface
                border.width: 1
                border.color: Theme.palette.line
            }
            contentItem: ColumnLayout {
                spacing: 2
                HomePopoverItem {
                    text: "New direct message"
                    symbol: "bubble.left"
                    Layout.fillWidth: true
                    onClicked: {
                        newMenu.sidebar.dashboard.showNewMenu = false
                        newMenu.sidebar.dashboard.showNewDirect = true
                    }
                }
                HomePopoverItem {
                    text: "New room"
                    symbol: "number"
                    Layout.fillWidth: true
                    onClicked: {
                        newMenu.sidebar.dashboard.showNewMenu = false
                        newMenu.sidebar.newChannelRequested()
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    implicitHeight: 1
                    color: Theme.palette.line
                }
                HomePopoverItem {
                    text: "Browse rooms"
                    symbol: "square.grid.2x2"
                    Layout.fillWidth: true
                    onClicked: {
                        newMenu.sidebar.dashboard.showNewMenu = false
                        newMenu.sidebar.browseChannelsRequested()
                    }
                }
            }
        }
    }
    function makeNewMenu() {
        if (column.dashboard.showNewMenu && !column.newMenu)
            column.newMenu = newMenuComponent.createObject(newButton, { sidebar: column, button: newButton })
    }
    Component.onCompleted: makeNewMenu()
    Connections {
        target: column.dashboard
        function onShowNewMenuChanged() { column.makeNewMenu() }
    }
}
