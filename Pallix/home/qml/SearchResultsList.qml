import QtQuick
import Pallix

// The list of search hits; its header and rows reach the search screen as
// `(ListView.view as SearchResultsList).screen`: they cannot see the names around the list.
ListView {
    required property SearchScreen screen
    property var suggestions: []
}
