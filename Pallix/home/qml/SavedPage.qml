import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The messages the user saved in this Space: each opens its message or comes off the list.
ColumnLayout {
    id: page
    required property OverviewFeed feed
    readonly property alias list: list
    spacing: 0

    FeedHeader {
        feed: page.feed
        subtitle: "Messages you kept for later"
        Layout.fillWidth: true
        Layout.margins: 16
    }

    FeedListView {
        id: list
        objectName: "savedList"
        feed: page.feed
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        leftMargin: 16
        rightMargin: 16
        bottomMargin: 24
        spacing: 12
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
            spacing: 12
            RowLayout {
                spacing: 6
                Layout.bottomMargin: 12
                Symbol {
                    name: "lock"
                    size: 12
                    color: Theme.palette.secondaryText
                }
                Text {
                    text: "Only you can see your saved messages"
                    font.pixelSize: 11
                    color: Theme.palette.secondaryText
                }
            }
            HomeNotice {
                visible: header.view.feed.error.length > 0
                message: header.view.feed.error
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                onRetry: header.view.feed.retryPage()
            }
            PallixEmptyState {
                objectName: "savedEmpty"
                visible: header.view.count === 0 && !header.view.feed.loading && header.view.feed.error.length === 0
                title: "Nothing saved yet"
                subtitle: "Bookmark a message to find it here."
                symbol: "bookmark"
                Layout.fillWidth: true
                Layout.topMargin: 24
            }
        }
        footer: FeedFooter {
            feed: (ListView.view as FeedListView).feed
            width: ListView.view.width - 32
            y: 12
        }
        delegate: Item {
            id: row
            required property string messageID
            required property var sender
            required property string senderName
            required property string roomLabel
            required property bool isReply
            required property string timestamp
            required property string preview
            readonly property OverviewFeed feed: (ListView.view as FeedListView).feed
            width: ListView.view.width - 32
            implicitHeight: message.implicitHeight

            AbstractButton {
                id: openButton
                anchors.left: parent.left
                anchors.right: remove.left
                anchors.rightMargin: 8
                height: message.implicitHeight
                hoverEnabled: true
                Accessible.name: row.senderName + ", " + row.roomLabel + ", " + row.preview
                Accessible.role: Accessible.Button
                contentItem: FeedMessageRow {
                    id: message
                    sender: row.sender
                    senderName: row.senderName
                    roomLabel: row.roomLabel
                    isReply: row.isReply
                    timeText: row.timestamp
                    previewText: row.preview
                    surface: openButton.hovered ? Qt.tint(Theme.palette.surface, Qt.alpha(Theme.palette.action, 0.04))
                                                : Theme.palette.surface
                }
                onClicked: row.feed.open(row.messageID)
            }
            PallixIconButton {
                id: remove
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.topMargin: 8
                implicitWidth: 32
                implicitHeight: 40
                symbol: "bookmark.slash"
                symbolSize: 17
                tint: Theme.palette.secondaryText
                help: "Remove saved message"
                onClicked: row.feed.removeSaved(row.messageID)
            }
        }
    }
}
