import QtQuick
import Pallix

// A list of a feed's rows whose delegates, header and footer reach the feed as
// `(ListView.view as FeedListView).feed`: they cannot see the names around the list.
ListView {
    required property OverviewFeed feed
}
