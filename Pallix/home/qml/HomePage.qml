import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The Overview page: the greeting, the unread, saved and files tiles, then the favourites, the
// latest rooms and the latest direct conversations with their newest messages.
Flickable {
    id: page
    required property SpaceDashboard dashboard
    // Two columns from this width on.
    readonly property bool wide: page.width >= 700
    readonly property alias headingBlock: heading

    contentWidth: page.width
    contentHeight: column.implicitHeight
    boundsBehavior: Flickable.DragOverBounds
    clip: true
    Accessible.name: "Overview"
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    // Pulling the page down past its top asks for fresh previews.
    property bool pulled: false
    onVerticalOvershootChanged: if (page.verticalOvershoot < -64) page.pulled = true
    onMovementEnded: {
        if (page.pulled) {
            page.pulled = false
            page.dashboard.retry()
        }
    }
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F5) {
            page.dashboard.retry()
            event.accepted = true
        }
    }

    ColumnLayout {
        id: column
        width: page.width
        spacing: 0

        ColumnLayout {
            id: heading
            Layout.fillWidth: true
            spacing: 8
            onHeightChanged: page.dashboard.dashboardHeaderHeight = height

            HomePageHeading {
                title: "Overview"
                subtitle: page.dashboard.homeSubtitle
                Layout.fillWidth: true
                Layout.margins: 16
                Layout.bottomMargin: 8
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 10
                HomeMetricCard {
                    title: "Unread"
                    value: page.dashboard.unreadValue
                    symbol: "bubble.left.and.bubble.right"
                    badge: page.dashboard.unreadTotal > 0
                    Layout.fillWidth: true
                    Layout.preferredWidth: 100
                    onClicked: page.dashboard.destination = "activity"
                }
                HomeMetricCard {
                    title: "Saved"
                    value: "Messages"
                    symbol: "bookmark"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 100
                    onClicked: page.dashboard.destination = "saved"
                }
                HomeMetricCard {
                    title: "Files"
                    value: "Shared files"
                    symbol: "folder"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 100
                    onClicked: page.dashboard.destination = "files"
                }
            }
        }

        ColumnLayout {
            id: sections
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 24
            spacing: 14

            HomeNotice {
                visible: page.dashboard.error.length > 0
                message: page.dashboard.error
                Layout.fillWidth: true
                onRetry: page.dashboard.retry()
            }

            HomeRoomSection {
                objectName: "favoritesSection"
                visible: page.dashboard.favoritesModel.count > 0
                title: "Favorites"
                rows: page.dashboard.favoritesModel
                dashboard: page.dashboard
                emptyMessage: "Star a room or a conversation to keep it close."
                columns: page.wide ? 2 : 1
                Layout.fillWidth: true
            }

            GridLayout {
                id: roomSections
                objectName: "roomSections"
                visible: page.dashboard.roomCount > 0
                columns: page.wide ? 2 : 1
                columnSpacing: 20
                rowSpacing: 18
                Layout.fillWidth: true

                HomeRoomSection {
                    objectName: "roomsSection"
                    title: "Rooms"
                    rows: page.dashboard.roomsModel
                    dashboard: page.dashboard
                    emptyMessage: "Join or create a room to start a conversation."
                    Layout.fillWidth: true
                    Layout.preferredWidth: 100
                    Layout.alignment: Qt.AlignTop | Qt.AlignLeft
                }
                HomeRoomSection {
                    objectName: "directsSection"
                    title: "Direct messages"
                    rows: page.dashboard.directsModel
                    dashboard: page.dashboard
                    emptyMessage: "Choose someone in your Space to start a conversation."
                    offersNewMessage: true
                    Layout.fillWidth: true
                    Layout.preferredWidth: 100
                    Layout.alignment: Qt.AlignTop | Qt.AlignLeft
                    onNewMessage: page.dashboard.showNewDirectMessage()
                }
            }

            ColumnLayout {
                objectName: "homeEmptyState"
                visible: page.dashboard.roomCount === 0 && !page.dashboard.loading
                spacing: 0
                Layout.fillWidth: true
                Layout.topMargin: 40
                PallixEmptyState {
                    title: "No conversations yet"
                    subtitle: "Start a direct message or join a room to get started."
                    symbol: "bubble.left.and.bubble.right"
                    Layout.fillWidth: true
                }
                PallixPrimaryButton {
                    objectName: "home.new-direct"
                    text: "New message"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 32
                    Layout.bottomMargin: 32
                    Layout.minimumHeight: 32
                    contentItem: HomeNewMessageLabel {
                        size: 14
                        color: Theme.palette.onAction
                    }
                    onClicked: page.dashboard.showNewDirectMessage()
                }
            }
        }
    }
}
