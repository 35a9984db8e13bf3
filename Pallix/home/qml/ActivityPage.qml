import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// Unread messages, mentions and replies of the Space, switched by a filter bar; rows open their
// message.
ColumnLayout {
    id: page
    required property OverviewFeed feed
    readonly property alias list: list
    readonly property var filters: [
        { value: "all", title: "Unread", symbol: "envelope.badge", empty: "All caught up" },
        { value: "mentions", title: "Mentions", symbol: "at", empty: "No unread mentions" },
        { value: "threads", title: "My threads", symbol: "bubble.left.and.bubble.right", empty: "No unread replies" }
    ]
    spacing: 0

    ColumnLayout {
        Layout.fillWidth: true
        Layout.margins: 16
        spacing: 14
        FeedHeader {
            feed: page.feed
            subtitle: "Unread messages, mentions and replies"
            Layout.fillWidth: true
        }
        // The filter bar: one outlined strip of three chips.
        Item {
            Layout.fillWidth: true
            implicitHeight: 54
            Accessible.role: Accessible.PageTabList
            Accessible.name: "Activity filter"
            PallixOutline { anchors.fill: parent }
            RowLayout {
                anchors.fill: parent
                anchors.margins: 5
                spacing: 4
                Repeater {
                    // Each chip gets the feed it filters with its entry.
                    model: page.filters.map(entry => Object.assign({ feed: page.feed }, entry))
                    delegate: AbstractButton {
                        id: chip
                        required property var modelData
                        readonly property bool selected: chip.modelData.feed.filter === chip.modelData.value
                        objectName: "activityFilter-" + modelData.value
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        hoverEnabled: true
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.title
                        Accessible.selected: selected
                        background: Rectangle {
                            radius: height / 2
                            color: chip.selected ? Qt.alpha(Theme.palette.action, 0.12)
                                 : chip.hovered ? Qt.alpha(Theme.palette.action, 0.04) : "transparent"
                            border.width: 1
                            border.color: chip.selected ? Qt.alpha(Theme.palette.action, 0.18) : "transparent"
                            Behavior on color { ColorAnimation { duration: 180; easing.type: Easing.InOutQuad } }
                        }
                        contentItem: Item {
                            Row {
                                anchors.centerIn: parent
                                spacing: 5
                                Symbol {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: chip.modelData.symbol
                                    size: 15
                                    color: chip.selected ? Theme.palette.action : Theme.palette.secondaryText
                                    Accessible.ignored: true
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chip.modelData.title
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: chip.selected ? Theme.palette.action : Theme.palette.secondaryText
                                }
                            }
                        }
                        onClicked: chip.modelData.feed.filter = chip.modelData.value
                    }
                }
            }
        }
    }

    FeedListView {
        id: list
        objectName: "activityList"
        feed: page.feed
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        leftMargin: 16
        rightMargin: 16
        bottomMargin: 20
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ScrollBar {}
        model: page.feed.entriesModel
        property bool pulled: false
        onVerticalOvershootChanged: if (verticalOvershoot < -64) pulled = true
        onMovementEnded: {
            if (pulled) {
                pulled = false
                page.feed.refresh()
            }
        }
        header: ColumnLayout {
            id: header
            readonly property FeedListView view: ListView.view as FeedListView
            width: header.view.width - 32
            spacing: 0
            HomeNotice {
                visible: header.view.feed.error.length > 0
                message: header.view.feed.error
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                onRetry: header.view.feed.refresh()
            }
            RowLayout {
                visible: header.view.feed.loading
                Layout.fillWidth: true
                Layout.margins: 20
                spacing: 8
                Item { Layout.fillWidth: true }
                BusyIndicator {
                    implicitWidth: 20
                    implicitHeight: 20
                    running: parent.visible
                }
                Text {
                    text: "Loading activity\u2026"
                    font.pixelSize: 12
                    color: Theme.palette.secondaryText
                }
                Item { Layout.fillWidth: true }
            }
            PallixEmptyState {
                objectName: "activityEmpty"
                visible: header.view.count === 0 && !header.view.feed.loading && header.view.feed.error.length === 0
                title: header.view.feed.filter === "mentions" ? "No unread mentions"
                     : header.view.feed.filter === "threads" ? "No unread replies" : "All caught up"
                subtitle: "New activity in your conversations will appear here."
                symbol: "checkmark.bubble"
                Layout.fillWidth: true
                Layout.topMargin: 32
            }
        }
        footer: FeedFooter {
            feed: (ListView.view as FeedListView).feed
            width: ListView.view.width - 32
            showsProgress: false
        }
        delegate: ActivityRow {
            id: activity
            readonly property OverviewFeed feed: (ListView.view as FeedListView).feed
            width: ListView.view.width - 32
            onOpen: (messageID) => activity.feed.open(messageID)
        }
    }
}
