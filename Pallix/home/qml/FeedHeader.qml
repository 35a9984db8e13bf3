import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The heading row of a feed page: title and subtitle, the Files page's view toggle, and refresh.
RowLayout {
    id: header
    required property OverviewFeed feed
    property string subtitle
    property bool showsViewToggle: false

    spacing: 8
    HomePageHeading {
        title: header.feed.tab
        subtitle: header.subtitle
        Layout.fillWidth: true
    }
    PallixIconButton {
        objectName: "viewModeToggle"
        outlined: true
        boxSize: 44
        symbolSize: 18
        symbolWeight: Font.Medium
        visible: header.showsViewToggle
        symbol: header.feed.filesTableView ? "square.grid.2x2" : "list.bullet.rectangle"
        Accessible.name: header.feed.filesTableView ? "Show cards" : "Show table"
        Accessible.description: header.feed.filesTableView ? "Table view" : "Card view"
        ToolTip.text: Accessible.name
        onClicked: header.feed.filesTableView = !header.feed.filesTableView
    }
    PallixIconButton {
        objectName: "refreshButton"
        outlined: true
        boxSize: 44
        symbolSize: 18
        symbolWeight: Font.Medium
        symbol: "arrow.clockwise"
        enabled: !header.feed.loading
        opacity: enabled ? 1 : 0.5
        Accessible.name: "Refresh " + header.feed.tab.toLowerCase()
        ToolTip.text: "Refresh"
        onClicked: header.feed.refresh()
    }
}
