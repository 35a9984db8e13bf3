pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pallix

// One member of a room: avatar with presence, name and kind badge, handle; the profile card in a
// popover, and a button that opens a direct conversation.
Item {
    id: row
    required property string memberID
    required property var user
    required property string joinedAt
    required property string displayLabel
    required property string handle
    required property string pill
    required property bool canMessage
    required property var presence
    required property bool opening
    property PallixStore store: Environment.store
    property bool showCard: false
    signal openConversation(string memberID)
    signal contextMenuRequested(string memberID, real x, real y)

    implicitHeight: Math.max(profileButton.implicitHeight, 30) + 4

    RowLayout {
        anchors.fill: parent
        spacing: 8

        AbstractButton {
            id: profileButton
            objectName: "memberProfileButton"
            Layout.fillWidth: true
            topPadding: 2
            bottomPadding: 2
            hoverEnabled: true
            Accessible.name: row.displayLabel
            Accessible.description: "Shows the profile"
            onClicked: row.showCard = true
            background: Rectangle {
                radius: 8
                color: profileButton.hovered ? Theme.palette.fill : "transparent"
                anchors.fill: parent
                anchors.leftMargin: -4
                anchors.rightMargin: -4
            }
            contentItem: RowLayout {
                spacing: 10
                AvatarView {
                    user: row.user
                    size: 30
                    presence: row.presence
                    presenceRing: Theme.palette.surface
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 7
                        Text {
                            Layout.fillWidth: implicitWidth > width
                            Layout.maximumWidth: implicitWidth
                            text: row.displayLabel
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: Theme.palette.text
                        }
                        MemberPill {
                            visible: row.pill !== ""
                            title: row.pill
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.handle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 11
                        color: Theme.palette.mutedText
                    }
                }
            }

            PallixPopup {
                id: cardPopup
                visible: row.showCard
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                onClosed: row.showCard = false
                background: Rectangle {
                    radius: 14
                    color: Theme.palette.surface
                    border.width: 1
                    border.color: Theme.palette.line
                }
                // The card is made while it shows.
                contentItem: Column {
                    Repeater {
                        model: row.showCard ? 1 : 0
                        delegate: UserCardView {
                            user: row.user
                            joinedAt: row.joinedAt
                            store: row.store
                            onDismiss: row.showCard = false
                        }
                    }
                }
            }
        }

        PallixIconButton {
            id: messageButton
            objectName: "memberMessageButton"
            visible: row.canMessage
            enabled: !row.opening
            round: true
            boxSize: 30
            symbol: "bubble.left"
            symbolSize: 14
            help: "Message " + row.displayLabel
            showsHelp: false
            onClicked: row.openConversation(row.memberID)
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => row.contextMenuRequested(row.memberID, point.position.x, point.position.y)
    }
}
