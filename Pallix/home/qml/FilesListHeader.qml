import QtQuick
import QtQuick.Layouts
import Pallix

// Above the loaded files, in the grid and in the table: the filter, the count, a failure and the
// empty state.
ColumnLayout {
    id: header
    required property OverviewFeed feed
    spacing: 12
    PallixSearchField {
        objectName: "filesFilter"
        placeholderText: "Filter loaded files"
        text: header.feed.filename
        onTextChanged: header.feed.filename = text
        Layout.fillWidth: true
    }
    Text {
        objectName: "filesCount"
        text: header.feed.countText
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Theme.palette.secondaryText
    }
    HomeNotice {
        visible: header.feed.error.length > 0
        message: header.feed.error
        Layout.fillWidth: true
        onRetry: header.feed.retryPage()
    }
    PallixEmptyState {
        objectName: "filesEmpty"
        visible: header.feed.filesModel.count === 0 && !header.feed.loading && header.feed.error.length === 0
        title: header.feed.filename.length === 0 ? "No files yet" : "No matching files"
        subtitle: header.feed.filename.length === 0 ? "Files shared in your conversations appear here."
                                                    : "Try another filename or load more files."
        symbol: "folder"
        Layout.fillWidth: true
        Layout.topMargin: 16
    }
    Item { implicitHeight: 2 }
}
