pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One room of a dashboard list: its symbol or the other person's picture, title, the latest
// message or a description, when that message came and the unread badge. Opens the room; its
// context menu stars, mutes and copies the room's link.
AbstractButton {
    id: row
    required property SpaceDashboard dashboard
    required property string key
    required property string title
    required property string symbol
    required property string subtitle
    required property string timeText
    required property string dateText
    required property string badge
    required property bool emphasized
    required property bool muted
    required property bool starred
    required property bool isChannel
    required property var counterpart
    required property var presence
    required property bool last
    property bool showsDivider: false

    hoverEnabled: true
    implicitHeight: Math.max(52, layout.implicitHeight + 16) + (row.showsDivider && !row.last ? 1 : 0)
    Accessible.name: "Open " + row.title
    Accessible.role: Accessible.Button
    onClicked: row.dashboard.chooseRoom(row.key)

    function openMenu(x, y) {
        menu.active = true
        const made = menu.object as PallixMenu
        made.popup(row, x, y)
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => row.openMenu(eventPoint.position.x, eventPoint.position.y)
    }
    TapHandler {
        acceptedDevices: PointerDevice.TouchScreen
        onLongPressed: row.openMenu(point.position.x, point.position.y)
    }

    background: Rectangle {
        anchors.fill: parent
        anchors.leftMargin: -6
        anchors.rightMargin: -6
        anchors.bottomMargin: row.showsDivider && !row.last ? 1 : 0
        radius: 10
        color: row.down ? Theme.palette.selection : row.hovered ? Qt.alpha(Theme.palette.selection, 0.55) : "transparent"
    }

    contentItem: Item {
        RowLayout {
            id: layout
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: row.showsDivider && !row.last ? -0.5 : 0
            spacing: 10

            Item {
                implicitWidth: 34
                implicitHeight: 34
                Rectangle {
                    anchors.fill: parent
                    visible: row.isChannel
                    radius: 10
                    color: Theme.palette.canvas
                    Symbol {
                        anchors.centerIn: parent
                        name: row.symbol
                        size: 18
                        font.weight: Font.Medium
                        color: Theme.palette.secondaryText
                    }
                }
                AvatarView {
                    anchors.fill: parent
                    visible: !row.isChannel
                    user: row.isChannel ? null : row.counterpart
                    fallbackName: row.title
                    size: 34
                    presence: row.presence
                    presenceRing: Theme.palette.canvas
                }
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    text: row.title
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: row.emphasized ? Font.Bold : Font.Medium
                    color: Theme.palette.text
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
                Text {
                    text: row.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.palette.secondaryText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
            }
            ColumnLayout {
                spacing: 4
                Layout.preferredWidth: 64
                Layout.maximumWidth: 64
                Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
                Text {
                    visible: row.timeText.length > 0
                    text: row.timeText
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Theme.palette.mutedText
                    Layout.alignment: Qt.AlignRight
                }
                Text {
                    visible: row.dateText.length > 0
                    text: row.dateText
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Theme.palette.mutedText
                    Layout.alignment: Qt.AlignRight
                }
                Rectangle {
                    visible: row.badge.length > 0
                    implicitWidth: Math.max(implicitHeight, badgeText.implicitWidth + 16)
                    implicitHeight: badgeText.implicitHeight + 8
                    radius: implicitHeight / 2
                    color: Theme.palette.action
                    Layout.alignment: Qt.AlignRight
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: row.badge
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        color: Theme.palette.onAction
                    }
                }
            }
        }
        Rectangle {
            visible: row.showsDivider && !row.last
            anchors.left: parent.left
            anchors.leftMargin: 44
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.palette.line
        }
    }

    // Made on first use: most rows never open it.
    Instantiator {
        id: menu
        active: false
        delegate: PallixMenu {
            parent: row
            PallixMenuItem {
                text: row.starred ? "Remove from favorites" : "Add to favorites"
                symbol: row.starred ? "star.slash" : "star"
                onTriggered: row.dashboard.toggleFavorite(row.key)
            }
            PallixMenuItem {
                text: row.muted ? "Unmute" : "Mute"
                symbol: row.muted ? "speaker.wave.2" : "speaker.slash"
                onTriggered: row.dashboard.toggleMuted(row.key)
            }
            PallixMenuItem {
                text: "Copy link"
                symbol: "link"
                onTriggered: row.dashboard.copyLink(row.key)
            }
        }
    }
}
