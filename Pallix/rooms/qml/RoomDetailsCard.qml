import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One section card of the details panel: its header row, and while open its pane (members,
// webhooks, sharing or settings), which reads the room and the panel's model from its loader.
Rectangle {
    id: card
    property string section
    property RoomDetailsModel roomDetails: null
    property string title
    property string symbol
    property bool open: false
    property string badge
    property bool showsAddPeople: false
    signal selected()
    signal addPeople()
    // The pane asks to close the details panel.
    signal dismissed()

    objectName: "detailsCard-" + section
    implicitHeight: column.implicitHeight
    radius: 12
    color: card.open ? Qt.alpha(Theme.palette.surface, 0.82) : "transparent"
    border.width: 1
    border.color: card.open ? Theme.palette.outline : "transparent"
    clip: true

    Column {
        id: column
        width: parent.width

        RowLayout {
            x: 10
            width: parent.width - 20
            height: Math.max(42, implicitHeight)
            spacing: 6

            AbstractButton {
                id: sectionButton
                Layout.fillWidth: true
                Layout.fillHeight: true
                Accessible.name: card.title
                onClicked: card.selected()
                background: Item {}
                contentItem: RowLayout {
                    spacing: 10
                    Rectangle {
                        implicitWidth: 28
                        implicitHeight: 28
                        radius: 8
                        color: card.open ? Qt.alpha(Theme.palette.action, 0.1) : "transparent"
                        Symbol {
                            anchors.centerIn: parent
                            name: card.symbol
                            size: 15
                            font.weight: Font.Medium
                            color: card.open ? Theme.palette.action : Theme.palette.mutedText
                        }
                    }
                    Text {
                        text: card.title
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: card.open ? Theme.palette.text : Theme.palette.secondaryText
                    }
                    Rectangle {
                        visible: card.badge !== ""
                        implicitWidth: Math.max(20, badgeText.implicitWidth + 12)
                        implicitHeight: 18
                        radius: height / 2
                        color: Theme.palette.fill
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: card.badge
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: Theme.palette.mutedText
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }
            PallixIconButton {
                objectName: "addPeopleButton"
                visible: card.showsAddPeople
                round: true
                plate: Theme.palette.action
                boxSize: 28
                symbol: "plus"
                symbolSize: 13
                symbolWeight: Font.DemiBold
                tint: Theme.palette.onAction
                help: "Add people"
                onClicked: card.addPeople()
            }
            AbstractButton {
                objectName: "detailsChevron"
                implicitWidth: 20
                implicitHeight: 28
                Accessible.name: (card.open ? "Collapse " : "Expand ") + card.title
                onClicked: card.selected()
                background: Item {}
                contentItem: Symbol {
                    name: "chevron.down"
                    size: 14
                    font.weight: Font.DemiBold
                    color: Theme.palette.mutedText
                    rotation: card.open ? 180 : 0
                    Behavior on rotation {
                        NumberAnimation {
                            duration: 160
                            easing.type: Easing.OutCubic
                        }
                    }
                }
            }
        }

        ViewLoader {
            id: paneLoader
            x: 12
            width: parent.width - 24
            active: card.open
            store: card.roomDetails ? card.roomDetails.store : null
            accounts: card.roomDetails ? card.roomDetails.accounts : null
            roomID: card.roomDetails ? card.roomDetails.roomID : ""
            subject: card.roomDetails
            onDismissed: card.dismissed()
            sourceComponent: card.section === "members" ? membersPane
                           : card.section === "webhooks" ? webhooksPane
                           : card.section === "sharing" ? sharingPane : settingsPane
            height: active && item ? (item as Item).implicitHeight + 20 : 0
            onLoaded: {
                item.width = Qt.binding(() => paneLoader.width)
                item.y = 4
                appear.restart()
            }
            NumberAnimation {
                id: appear
                target: paneLoader.item
                property: "opacity"
                from: 0
                to: 1
                duration: 160
                easing.type: Easing.OutCubic
            }
        }
    }

    Component {
        id: membersPane
        RoomMembersPanel {
            readonly property ViewLoader host: parent as ViewLoader
            roomID: host.roomID
            showsHeader: false
            store: host.store
            accounts: host.accounts
            onDismiss: host.dismissed()
        }
    }
    Component {
        id: webhooksPane
        RoomWebhooksPane {
            readonly property ViewLoader host: parent as ViewLoader
            roomID: host.roomID
            store: host.store
        }
    }
    Component {
        id: sharingPane
        RoomSharingPane {
            readonly property ViewLoader host: parent as ViewLoader
            roomID: host.roomID
            canShare: host.subject.canShare
            showsWebLink: host.subject.showsWebLink
            store: host.store
        }
    }
    Component {
        id: settingsPane
        ChannelSettingsPane {
            readonly property ViewLoader host: parent as ViewLoader
            roomID: host.roomID
            identity: host.subject.settingsIdentity
            store: host.store
        }
    }
}
