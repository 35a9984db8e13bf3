import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One entry of the dashboard's sidebar: a page, the Favorites heading, a section (Rooms, DMs) or a room.
AbstractButton {
    id: entry
    required property SpaceDashboard dashboard
    required property string kind
    required property string key
    required property string title
    required property string symbol
    required property string badge
    required property bool selected
    required property bool emphasized
    readonly property bool isRoom: entry.kind === "room"
    readonly property bool isHeading: entry.kind === "heading"
    readonly property bool isSection: entry.kind === "section"
    // Headings and sections open a group: space above them.
    readonly property real gap: entry.isHeading ? 12 : entry.isSection ? 10 : 0

    enabled: !entry.isHeading
    hoverEnabled: true
    implicitHeight: 34 + entry.gap
    topInset: entry.gap
    topPadding: entry.gap
    leftPadding: 12
    rightPadding: entry.isRoom ? 10 : 12
    Accessible.name: entry.title + (entry.badge.length > 0 ? ", " + entry.badge + (entry.isRoom ? " unread" : " new") : "")
    Accessible.role: entry.isHeading ? Accessible.Heading : Accessible.Button
    Accessible.selected: entry.selected
    ToolTip.visible: entry.isRoom && entry.hovered
    ToolTip.text: entry.title
    ToolTip.delay: 700
    onClicked: entry.isRoom ? entry.dashboard.chooseRoom(entry.key) : entry.dashboard.chooseDestination(entry.key)

    readonly property color tint: entry.selected ? Theme.palette.action
                                : (entry.isSection || entry.isHeading) ? Theme.palette.secondaryText : Theme.palette.text

    background: Rectangle {
        radius: 10
        color: entry.isHeading ? "transparent"
             : entry.selected ? Theme.palette.selection
             : entry.down ? Qt.alpha(Theme.palette.selection, 0.8)
             : entry.hovered ? Qt.alpha(Theme.palette.selection, 0.45) : "transparent"
    }
    contentItem: RowLayout {
        spacing: entry.isRoom ? 7 : 8
        Symbol {
            name: entry.symbol
            size: entry.isRoom ? 15 : (entry.isSection || entry.isHeading) ? 14 : 17
            color: entry.tint
            Layout.preferredWidth: entry.isRoom ? 16 : 18
        }
        Text {
            id: label
            text: (entry.isSection || entry.isHeading) ? entry.title.toUpperCase() : entry.title
            textFormat: Text.PlainText
            font.pixelSize: (entry.isSection || entry.isHeading) ? 10 : 13
            font.family: (entry.isSection || entry.isHeading) ? "monospace" : Qt.application.font.family
            font.letterSpacing: (entry.isSection || entry.isHeading) ? 1 : 0
            font.weight: (entry.isSection || entry.isHeading) ? Font.Medium
                       : entry.emphasized ? Font.DemiBold : Font.Normal
            color: entry.tint
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
        }
        // Pages carry a filled capsule; rooms a plain count.
        Rectangle {
            visible: !entry.isRoom && entry.badge.length > 0
            implicitWidth: Math.max(implicitHeight, pageBadge.implicitWidth + 14)
            implicitHeight: pageBadge.implicitHeight + 6
            radius: implicitHeight / 2
            color: Theme.palette.action
            Text {
                id: pageBadge
                anchors.centerIn: parent
                text: entry.badge
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Bold
                color: Theme.palette.onAction
            }
        }
        Text {
            visible: entry.isRoom && entry.badge.length > 0
            text: entry.badge
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: Theme.palette.action
        }
    }
}
