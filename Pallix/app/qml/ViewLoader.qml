import QtQuick
import Pallix

// A loader that hands its view the values around it. A view made by a loader cannot see the names
// around the loader, but it is made as the loader's child: it reads them as
// `(parent as ViewLoader).store` and reports back through `dismissed` and `requested`.
Loader {
    property PallixStore store
    property AccountStore accounts
    property OverviewFeed feed
    property SpaceDashboard dashboard
    property string roomID
    property string spaceName
    // What the view shows: an attachment, a user, an item.
    property var subject
    signal dismissed()
    // Something the view asks of the screen around it, by name.
    signal requested(string action)
}
