import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// The end of a feed's list: the progress of a load and "Load more" while the Space has more.
ColumnLayout {
    id: footer
    required property OverviewFeed feed
    property bool showsProgress: true

    spacing: 8
    RowLayout {
        visible: footer.showsProgress && footer.feed.loading
        Layout.fillWidth: true
        Layout.margins: 12
        spacing: 8
        Item { Layout.fillWidth: true }
        BusyIndicator {
            implicitWidth: 20
            implicitHeight: 20
            running: parent.visible
        }
        Text {
            text: "Loading " + footer.feed.tab.toLowerCase() + "\u2026"
            font.pixelSize: 12
            color: Theme.palette.secondaryText
        }
        Item { Layout.fillWidth: true }
    }
    AbstractButton {
        id: more
        objectName: "loadMore"
        visible: footer.feed.hasMore
        enabled: !footer.feed.loading
        Layout.fillWidth: true
        implicitHeight: 44
        hoverEnabled: true
        Accessible.name: "Load more"
        Accessible.role: Accessible.Button
        contentItem: Text {
            text: "Load more"
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Theme.palette.action
            opacity: more.enabled ? (more.down ? 0.6 : 1) : 0.45
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 10
            color: more.hovered && more.enabled ? Qt.alpha(Theme.palette.action, 0.06) : "transparent"
        }
        onClicked: footer.feed.loadMore()
    }
}
