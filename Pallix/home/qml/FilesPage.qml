import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// Files shared in the Space's conversations, as far as they are loaded: cards or a table, a
// filter by name, and per file "Open message" and a download.
ColumnLayout {
    id: page
    required property OverviewFeed feed
    readonly property bool wide: width >= 650
    readonly property int columns: Math.max(1, Math.floor((width - 32 + 14) / (240 + 14)))
    spacing: 0

    FeedHeader {
        feed: page.feed
        subtitle: "Files shared in your conversations"
        showsViewToggle: true
        Layout.fillWidth: true
        Layout.margins: 16
    }

    ViewLoader {
        Layout.fillWidth: true
        Layout.fillHeight: true
        feed: page.feed
        sourceComponent: page.feed.filesTableView ? table : grid
    }

    Component {
        id: grid
        FeedGridView {
            id: cards
            objectName: "filesGrid"
            feed: (parent as ViewLoader).feed
            readonly property int columns: Math.max(1, Math.floor((width - 32 + 14) / (240 + 14)))
            clip: true
            leftMargin: 16
            rightMargin: 16
            bottomMargin: 24
            cellWidth: Math.floor((width - 32) / cards.columns)
            cellHeight: 312
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: cards.feed.filesModel
            header: FilesListHeader {
                width: GridView.view.width - 32
                feed: (GridView.view as FeedGridView).feed
            }
            footer: FeedFooter {
                feed: (GridView.view as FeedGridView).feed
                width: GridView.view.width - 32
            }
            delegate: Item {
                id: cell
                required property var model
                readonly property OverviewFeed feed: (GridView.view as FeedGridView).feed
                width: (GridView.view as FeedGridView).cellWidth
                height: (GridView.view as FeedGridView).cellHeight
                FileCard {
                    x: 0
                    width: cell.width - 14
                    height: cell.height - 14
                    file: cell.model
                    feed: cell.feed
                }
            }
        }
    }

    Component {
        id: table
        FeedListView {
            id: rows
            objectName: "filesTable"
            feed: (parent as ViewLoader).feed
            clip: true
            leftMargin: 16
            rightMargin: 16
            bottomMargin: 24
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: rows.feed.filesModel
            header: ColumnLayout {
                id: tableHeader
                readonly property FeedListView view: ListView.view as FeedListView
                width: tableHeader.view.width - 32
                spacing: 0
                FilesListHeader {
                    feed: tableHeader.view.feed
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                }
                FileTableRow {
                    visible: tableHeader.view.feed.filesModel.count > 0
                    isHeader: true
                    // The list fills the page.
                    wide: tableHeader.view.width >= 650
                    feed: tableHeader.view.feed
                    Layout.fillWidth: true
                }
            }
            footer: FeedFooter {
                feed: (ListView.view as FeedListView).feed
                width: ListView.view.width - 32
            }
            delegate: FileTableRow {
                required property var model
                width: ListView.view.width - 32
                file: model
                wide: ListView.view.width >= 650
                feed: (ListView.view as FeedListView).feed
            }
        }
    }
}
