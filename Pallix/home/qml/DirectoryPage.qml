pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The Rooms page (channels) or the Direct Messages page: heading with the sort and page actions,
// a search field shared by both pages, and the filtered, sorted list.
Item {
    id: page
    required property SpaceDashboard dashboard
    required property bool isRooms
    signal browseRooms()
    signal newRoom()

    readonly property string sortLabel: page.isRooms ? page.dashboard.channelSort : page.dashboard.directSort
    readonly property string nextSortLabel: page.sortLabel === "Newest" ? "A\u2013Z" : page.sortLabel === "A\u2013Z" ? "Z\u2013A" : "Newest"
    readonly property bool searching: page.dashboard.directoryQuery.trim().length > 0
    readonly property alias list: list
    Accessible.name: page.isRooms ? "Rooms" : "Direct Messages"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                HomePageHeading {
                    title: page.isRooms ? "Rooms" : "Direct Messages"
                    subtitle: page.isRooms ? "Your rooms in this Space" : "Your direct conversations"
                    Layout.fillWidth: true
                }
                PallixIconButton {
                    objectName: "sortButton"
                    outlined: true
                    boxSize: 44
                    symbolWeight: Font.Medium
                    symbol: "arrow.up.arrow.down"
                    symbolSize: 17
                    Accessible.name: "Sort"
                    Accessible.description: page.sortLabel + ". Switch to " + page.nextSortLabel
                    ToolTip.text: "Sort: " + page.sortLabel + ". Next: " + page.nextSortLabel
                    onClicked: page.dashboard.advanceSort(page.isRooms)
                }
                PallixIconButton {
                    outlined: true
                    boxSize: 44
                    symbolWeight: Font.Medium
                    visible: page.isRooms
                    symbol: "square.grid.2x2"
                    symbolSize: 19
                    Accessible.name: "Browse rooms"
                    ToolTip.text: "Browse rooms"
                    onClicked: page.browseRooms()
                }
                PallixIconButton {
                    outlined: true
                    boxSize: 44
                    visible: page.isRooms
                    symbol: "plus"
                    symbolSize: 20
                    symbolWeight: Font.DemiBold
                    Accessible.name: "New room"
                    ToolTip.text: "New room"
                    onClicked: page.newRoom()
                }
            }
            PallixPrimaryButton {
                objectName: "directs.new-message"
                visible: !page.isRooms
                text: "New message"
                Layout.fillWidth: true
                Layout.minimumHeight: 32
                contentItem: Item {
                    implicitWidth: label.implicitWidth
                    implicitHeight: label.implicitHeight
                    HomeNewMessageLabel {
                        id: label
                        anchors.centerIn: parent
                        size: 14
                        color: Theme.palette.onAction
                    }
                }
                onClicked: page.dashboard.showNewDirectMessage()
            }
            PallixSearchField {
                objectName: "directorySearch"
                placeholderText: page.isRooms ? "Search your rooms by name or topic" : "Search your conversations"
                text: page.dashboard.directoryQuery
                onTextChanged: page.dashboard.directoryQuery = text
                Layout.fillWidth: true
            }
        }

        HomeNotice {
            visible: page.dashboard.error.length > 0
            message: page.dashboard.error
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            onRetry: page.dashboard.retry()
        }

        ColumnLayout {
            objectName: "directoryEmptyState"
            visible: list.count === 0
            spacing: 0
            Layout.fillWidth: true
            Layout.topMargin: 48
            PallixEmptyState {
                title: page.searching ? "Nothing matched" : page.isRooms ? "No rooms yet" : "No direct messages yet"
                subtitle: page.searching
                          ? (page.isRooms ? "No room you are in matches \u201c" + page.dashboard.directoryQuery + "\u201d."
                                          : "No conversation matches \u201c" + page.dashboard.directoryQuery + "\u201d.")
                          : page.isRooms ? "Browse rooms to join a conversation."
                                         : "Tap New message to choose someone in your Space."
                symbol: page.searching ? "magnifyingglass" : page.isRooms ? "number" : "bubble.left.and.bubble.right"
                Layout.fillWidth: true
            }
            PallixPrimaryButton {
                visible: page.isRooms && page.searching
                text: "Browse rooms"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                onClicked: page.browseRooms()
            }
        }

        // The rows sit on a raised panel that grows with them up to the page's height.
        PallixPanel {
            visible: list.count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: list.contentHeight + 12
            Layout.maximumHeight: list.contentHeight + 12
            Layout.minimumHeight: Math.min(120, list.contentHeight + 12)
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 20

            ListView {
                id: list
                anchors.fill: parent
                anchors.margins: 6
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                clip: true
                model: page.dashboard.directoryModel
                boundsBehavior: Flickable.DragOverBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                property bool pulled: false
                onVerticalOvershootChanged: if (list.verticalOvershoot < -64) list.pulled = true
                onMovementEnded: {
                    if (list.pulled) {
                        list.pulled = false
                        page.dashboard.retry()
                    }
                }
                delegate: HomeRoomRow {
                    dashboard: page.dashboard
                    showsDivider: true
                    width: ListView.view.width
                }
            }
        }
        Item {
            Layout.fillHeight: true
            Layout.fillWidth: true
        }
    }
}
