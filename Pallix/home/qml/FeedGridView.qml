import QtQuick
import Pallix

// A grid of a feed's cells whose delegates, header and footer reach the feed as
// `(GridView.view as FeedGridView).feed`: they cannot see the names around the grid.
GridView {
    required property OverviewFeed feed
}
