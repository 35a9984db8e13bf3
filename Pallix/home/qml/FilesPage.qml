import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// Files shared in the Space's conversations, as far as they are loaded: cards or a table, a
// filter by name, and per file "Open message" and a download.
ColumnLayout {
    id: page
    required property var feed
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

    Loader {
        Layout.fillWidth: true
        Layout.fillHeight: true
        sourceComponent: page.feed.filesTableView ? table : grid
    }

    Component {
        id: listHeader
        ColumnLayout {
            spacing: 12
            HomeSearchField {
                objectName: "filesFilter"
                title: "Filter loaded files"
                text: page.feed.filename
                onTextChanged: page.feed.filename = text
                Layout.fillWidth: true
            }
            Text {
                objectName: "filesCount"
                text: page.feed.countText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.palette.secondaryText
            }
            HomeNotice {
                visible: page.feed.error.length > 0
                message: page.feed.error
                Layout.fillWidth: true
                onRetry: page.feed.retryPage()
            }
            PallixEmptyState {
                objectName: "filesEmpty"
                visible: page.feed.filesModel.count === 0 && !page.feed.loading && page.feed.error.length === 0
                title: page.feed.filename.length === 0 ? "No files yet" : "No matching files"
                subtitle: page.feed.filename.length === 0 ? "Files shared in your conversations appear here."
                                                          : "Try another filename or load more files."
                symbol: "folder"
                Layout.fillWidth: true
                Layout.topMargin: 16
            }
            Item { implicitHeight: 2 }
        }
    }

    Component {
        id: grid
        GridView {
            id: cards
            objectName: "filesGrid"
            clip: true
            leftMargin: 16
            rightMargin: 16
            bottomMargin: 24
            cellWidth: Math.floor((width - 32) / page.columns)
            cellHeight: 312
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: page.feed.filesModel
            header: Loader {
                width: cards.width - 32
                sourceComponent: listHeader
            }
            footer: FeedFooter {
                feed: page.feed
                width: cards.width - 32
            }
            delegate: Item {
                id: cell
                required property var model
                width: cards.cellWidth
                height: cards.cellHeight
                FileCard {
                    x: 0
                    width: cell.width - 14
                    height: cell.height - 14
                    file: cell.model
                    feed: page.feed
                }
            }
        }
    }

    Component {
        id: table
        ListView {
            id: rows
            objectName: "filesTable"
            clip: true
            leftMargin: 16
            rightMargin: 16
            bottomMargin: 24
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: page.feed.filesModel
            header: ColumnLayout {
                width: rows.width - 32
                spacing: 0
                Loader {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    sourceComponent: listHeader
                }
                FileTableRow {
                    visible: page.feed.filesModel.count > 0
                    isHeader: true
                    wide: page.wide
                    feed: page.feed
                    Layout.fillWidth: true
                }
            }
            footer: FeedFooter {
                feed: page.feed
                width: rows.width - 32
            }
            delegate: FileTableRow {
                required property var model
                width: rows.width - 32
                file: model
                wide: page.wide
                feed: page.feed
            }
        }
    }
}
